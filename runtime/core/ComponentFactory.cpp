#include "runtime/core/ComponentFactory.h"

#include <utility>

namespace kl {

uint32_t BasicComponentFactory::getTargetInfoCount()
{
    return static_cast<uint32_t>(records_.size());
}

const ComponentInfoRecord* BasicComponentFactory::findComponentInfo(const std::string& instancePath)
{
    for (const ComponentInfoRecord& record : records_) {
        if (record.instancePath == instancePath)
            return &record;
    }
    return nullptr;
}

const ComponentInfoRecord* BasicComponentFactory::getTargetInfo(uint32_t index)
{
    return index < getTargetInfoCount() ? &records_[index] : nullptr;
}

void BasicComponentFactory::addComponentInfo(const ComponentInfoRecord& record, std::string instancePath)
{
    // A record without a parameter array has no parameters, whatever its count says.
    const uint32_t count = record.parameterInfos != nullptr ? record.parameterCount : 0;
    records_.push_back(ComponentInfoRecord{record.targetInfo, count, record.parameterInfos, std::move(instancePath),
                                           record.sharedBlocks});
}

void BasicComponentFactory::addChildComponentInfos(ComponentFactory* child, std::string prefix, bool includeUnnamed)
{
    // The count is read again before every step and compared signed.
    for (int32_t i = 0; i < static_cast<int32_t>(child->getTargetInfoCount()); ++i) {
        const ComponentInfoRecord* record = child->getTargetInfo(static_cast<uint32_t>(i));
        if (record == nullptr)
            continue;
        if (!record->instancePath.empty())
            addComponentInfo(*record, prefix + "." + record->instancePath);
        else if (includeUnnamed)
            addComponentInfo(*record, prefix);
    }
}

} // namespace kl

#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Params.h"

namespace kl {

ComponentBase* KRComponentFactory::instantiateWithDefaults(ComponentFactory* factory, const std::string& name,
                                                           SimulationContext* context)
{
    return factory->instantiate(name, context, Params());
}

} // namespace kl
