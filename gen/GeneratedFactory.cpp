#include "gen/GeneratedFactory.h"

#include "bus/BusCache.h"
#include "bus/PVBusExclusiveMonitor.h"
#include "bus/PVBusMapper.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "debug/ComponentDescription.h"
#include "gen/ParameterFilters.h"
#include "gen/ProcessorModelShim.h"
#include "runtime/clocks/ClockFactories.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace gen {

namespace {

// The blocks of one filtered record, owned by the record and every copy of it.
struct FilteredBlocks {
    eslapi::VEXITargetInfo_t targetInfo;
    std::vector<eslapi::VEXIParameterInfo_t> parameters;
};

struct OwnBlocks {
    eslapi::VEXITargetInfo_t targetInfo;
    std::vector<eslapi::VEXIParameterInfo_t> parameters;
    kl::ComponentInfoRecord record;
};

std::unique_ptr<OwnBlocks> buildOwnBlocks(const TypeTable& table)
{
    auto blocks = std::make_unique<OwnBlocks>();
    for (const ParameterRow& row : table.parameters)
        blocks->parameters.emplace_back(row.id.id, row.id.name, dataTypeOf(row.kind), row.description,
                                        row.runTime ? 1 : 0, row.minValue, row.maxValue, row.defaultValue,
                                        row.defaultText);
    // The closing entry follows the descriptions; the count leaves it out.
    blocks->parameters.emplace_back(0, "", eslapi::VEXI_PARAM_BOOL, "", 1, 0, -1, 0, "0");
    blocks->targetInfo =
        eslapi::VEXITargetInfo_t(0, table.typeName, "", versionText(table.factoryVersion), table.description,
                                 table.category, table.parameters.count, false, 0, "", 0, "", false);
    blocks->record.targetInfo = &blocks->targetInfo;
    blocks->record.parameterCount = table.parameters.count;
    blocks->record.parameterInfos = table.parameters.count != 0 ? blocks->parameters.data() : nullptr;
    return blocks;
}

struct FactoryRelease {
    void operator()(kl::ComponentFactory* factory) const { factory->release(); }
};

using ChildFactories = std::function<kl::ComponentFactory*(const std::string&)>;
ChildFactories& childFactoryOverride()
{
    static ChildFactories override;
    return override;
}

BoardChildFactories& boardChildFactories()
{
    static BoardChildFactories factories = nullptr;
    return factories;
}

struct HandWrittenFactory {
    const char* type;
    kl::ComponentFactory* (*make)();
};

const HandWrittenFactory kHandWrittenFactories[] = {
    {"PVBusDecoder", [] { return pv::BusDecoder_GetFactory(); }},
    {"PVBusSlave", []() -> kl::ComponentFactory* { return pv::BusSlave_GetFactory(); }},
    {"PVBusMapper", [] { return pv::PVBusMapper_GetFactory(); }},
    {"PVBusCache", []() -> kl::ComponentFactory* { return pv::BusCache_GetFactory(); }},
    {"ClockDivider", [] { return kl::createClockDividerFactory(); }},
    {"ClockTimer", [] { return kl::createClockTimerFactory(); }},
    {"TAVPellixK2MPx4CT", []() -> kl::ComponentFactory* { return createTAV_Pellix_K2MPx4Factory(); }},
    {"PVBusExclusiveMonitor", []() -> kl::ComponentFactory* { return PVBusExclusiveMonitor_GetFactory(); }},
};

} // namespace

const kl::ComponentInfoRecord& ownComponentInfo(const TypeTable& table)
{
    static std::mutex mutex;
    static std::map<const TypeTable*, std::unique_ptr<OwnBlocks>> built;
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<OwnBlocks>& blocks = built[&table];
    if (!blocks)
        blocks = buildOwnBlocks(table);
    return blocks->record;
}

ComponentFactoryBase::ComponentFactoryBase(const TypeTable& table) : table_(table)
{
}

uint32_t ComponentFactoryBase::getTargetInfoCount()
{
    initComponentInfo();
    return BasicComponentFactory::getTargetInfoCount();
}

const kl::ComponentInfoRecord* ComponentFactoryBase::findComponentInfo(const std::string& path)
{
    initComponentInfo();
    return BasicComponentFactory::findComponentInfo(path);
}

const kl::ComponentInfoRecord* ComponentFactoryBase::getTargetInfo(uint32_t index)
{
    initComponentInfo();
    return BasicComponentFactory::getTargetInfo(index);
}

void ComponentFactoryBase::addChildComponentInfos(kl::ComponentFactory* child, const std::string& prefix,
                                                  bool includeChildRoot, ParameterFilter* filter)
{
    initComponentInfo();
    addChildComponentInfosFiltered(child, prefix, includeChildRoot, filter);
}

void ComponentFactoryBase::addChildComponentInfosUnfiltered(kl::ComponentFactory* child, const std::string& prefix,
                                                            bool includeChildRoot)
{
    initComponentInfo();
    BasicComponentFactory::addChildComponentInfos(child, prefix, includeChildRoot);
}

void ComponentFactoryBase::addChildComponentInfosFiltered(kl::ComponentFactory* child, const std::string& prefix,
                                                          bool includeChildRoot, ParameterFilter* filter)
{
    if (filter == nullptr || filter->empty()) {
        BasicComponentFactory::addChildComponentInfos(child, prefix, includeChildRoot);
        return;
    }
    for (uint32_t i = 0; i < child->getTargetInfoCount(); ++i) {
        const kl::ComponentInfoRecord* record = child->getTargetInfo(i);
        if (record == nullptr)
            continue;
        if (record->instancePath.empty() && !includeChildRoot)
            continue;
        auto blocks = std::make_shared<FilteredBlocks>();
        filter->filterParameterInfos(record->parameterInfos, record->parameterCount, record->instancePath,
                                     blocks->parameters);
        if (record->targetInfo != nullptr)
            blocks->targetInfo = *record->targetInfo;
        blocks->targetInfo.numberOfParameters = static_cast<uint32_t>(blocks->parameters.size());
        kl::ComponentInfoRecord filtered;
        filtered.targetInfo = &blocks->targetInfo;
        filtered.parameterCount = static_cast<uint32_t>(blocks->parameters.size());
        filtered.parameterInfos = blocks->parameters.empty() ? nullptr : blocks->parameters.data();
        filtered.sharedBlocks = blocks;
        addComponentInfo(filtered, record->instancePath.empty() ? prefix : prefix + "." + record->instancePath);
    }
}

void ComponentFactoryBase::initComponentInfo()
{
    if (initialised_)
        return;
    addComponentInfo(ownComponentInfo(table_), std::string());
    for (const ChildRow& child : table_.children) {
        std::unique_ptr<kl::ComponentFactory, FactoryRelease> factory(makeChildFactory(child.type));
        if (!factory)
            continue;
        if (child.filter != nullptr) {
            TableParameterFilter filter(*child.filter);
            addChildComponentInfosFiltered(factory.get(), child.name, true, &filter);
        } else {
            BasicComponentFactory::addChildComponentInfos(factory.get(), child.name, true);
        }
    }
    initialised_ = true;
}

kl::ComponentFactory* makeChildFactory(const std::string& type)
{
    if (childFactoryOverride())
        if (kl::ComponentFactory* factory = childFactoryOverride()(type))
            return factory;
    if (boardChildFactories() != nullptr)
        if (kl::ComponentFactory* factory = boardChildFactories()(type))
            return factory;
    for (const HandWrittenFactory& row : kHandWrittenFactories)
        if (type == row.type)
            return row.make();
    return nullptr;
}

void setBoardChildFactories(BoardChildFactories factories)
{
    boardChildFactories() = factories;
}

ChildFactoryOverride::ChildFactoryOverride(std::function<kl::ComponentFactory*(const std::string&)> factories)
    : previous_(std::move(childFactoryOverride()))
{
    childFactoryOverride() = std::move(factories);
}

ChildFactoryOverride::~ChildFactoryOverride()
{
    childFactoryOverride() = std::move(previous_);
}

} // namespace gen
