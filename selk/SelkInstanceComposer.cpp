#include "selk/SelkInstanceComposer.h"

#include "selk/SelkInstance.h"

namespace selk::r0master {

RegisterBuilder RegisterBuilder::addField(const std::string& name, uint64_t lsbOffset, uint64_t bitWidth,
                                          const std::string& description)
{
    SelkInstanceResource& resources = *resources_;
    // Copied first: adding may move the register's entry.
    const ResourceInfoAndAccess parent = entry();
    ResourceInfoAndAccess& field = resources.addResource(std::string(), name, description);
    field.readDelegate = parent.readDelegate;
    field.writeDelegate = parent.writeDelegate;
    field.info.parentRscId = parent.info.rscId;
    field.info.rwMode = parent.info.rwMode;
    field.info.bitWidth = bitWidth;
    field.info.isRegister = true;
    field.info.registerInfo.lsbOffset = lsbOffset;
    return RegisterBuilder(resources, field.info.rscId);
}

RegisterBuilder RegisterBuilder::addField(const std::string& name, uint64_t bitWidth, const std::string& description)
{
    return addField(name, ~uint64_t(0), bitWidth, description);
}

SelkInstanceComposer::SelkInstanceComposer(SelkInstance& instance) : instance_(instance)
{
    getEventAddOn();
}

SelkInstanceComposer::~SelkInstanceComposer() = default;

SelkInstanceResource& SelkInstanceComposer::getResourceAddOn()
{
    if (resource_ == nullptr)
        resource_ = std::make_unique<SelkInstanceResource>(&instance_);
    return *resource_;
}

SelkInstanceEvent& SelkInstanceComposer::getEventAddOn()
{
    if (event_ == nullptr) {
        event_ = std::make_unique<SelkInstanceEvent>(&instance_);
        // Every composed instance reports its state changes.
        instance_.setEventHandler(*event_);
    }
    return *event_;
}

SelkInstanceMemory& SelkInstanceComposer::getMemoryAddOn()
{
    if (memory_ == nullptr)
        memory_ = std::make_unique<SelkInstanceMemory>(&instance_);
    return *memory_;
}

SelkInstanceCheckpoint& SelkInstanceComposer::getCheckpointAddOn()
{
    if (checkpoint_ == nullptr)
        checkpoint_ = std::make_unique<SelkInstanceCheckpoint>(&instance_);
    return *checkpoint_;
}

void SelkInstanceComposer::beginRegisterGroup(const std::string& name, const std::string& description,
                                              uint64_t subRscIdStart, const std::string& cname)
{
    getResourceAddOn().beginResourceGroup(name, description, subRscIdStart, cname);
}

ResourceInfoAndAccess& SelkInstanceComposer::declare(const std::string& type, const std::string& name,
                                                     const std::string& description)
{
    ResourceInfoAndAccess& entry = getResourceAddOn().addResource(type, name, description);
    entry.readDelegate = defaultRead_;
    entry.writeDelegate = defaultWrite_;
    return entry;
}

ParameterBuilder SelkInstanceComposer::addParameter(const std::string& name, uint64_t bitWidth,
                                                    const std::string& description)
{
    ResourceInfoAndAccess& entry = declare(std::string(), name, description);
    entry.info.bitWidth = bitWidth;
    entry.info.isParameter = true;
    return ParameterBuilder(*resource_, entry.info.rscId);
}

ParameterBuilder SelkInstanceComposer::addStringParameter(const std::string& name, const std::string& description)
{
    ResourceInfoAndAccess& entry = declare("string", name, description);
    entry.info.isParameter = true;
    return ParameterBuilder(*resource_, entry.info.rscId);
}

RegisterBuilder SelkInstanceComposer::addRegister(const std::string& name, uint64_t bitWidth,
                                                  const std::string& description, uint64_t addressOffset,
                                                  uint64_t canonicalRn)
{
    ResourceInfoAndAccess& entry = declare(std::string(), name, description);
    entry.info.bitWidth = bitWidth;
    entry.info.isRegister = true;
    if (canonicalRn != kNone) {
        entry.info.registerInfo.canonicalRn = canonicalRn;
        entry.info.registerInfo.hasCanonicalRn = true;
    }
    if (addressOffset != kNone) {
        entry.info.registerInfo.addressOffset = addressOffset;
        entry.info.registerInfo.hasAddressOffset = true;
    }
    return RegisterBuilder(*resource_, entry.info.rscId);
}

RegisterBuilder SelkInstanceComposer::addStringRegister(const std::string& name, const std::string& description)
{
    ResourceInfoAndAccess& entry = declare("string", name, description);
    entry.info.isRegister = true;
    return RegisterBuilder(*resource_, entry.info.rscId);
}

RegisterBuilder SelkInstanceComposer::addNoValueRegister(const std::string& name, const std::string& description,
                                                         const std::string& format)
{
    ResourceInfoAndAccess& entry = declare("noValue", name, description);
    entry.info.format = format;
    entry.info.isRegister = true;
    return RegisterBuilder(*resource_, entry.info.rscId);
}

void SelkInstanceComposer::setTag(uint64_t rscId, const std::string& tagName)
{
    getResourceAddOn().setTag(rscId, tagName);
}

void SelkInstanceComposer::setPropertyCanonicalRnScheme(const std::string& scheme)
{
    instance_.setProperty("register.canonicalRnScheme", SelkValue(scheme));
}

void SelkInstanceComposer::setPropertyCanonicalMsnScheme(const std::string& scheme)
{
    instance_.setProperty("memory.canonicalMsnScheme", SelkValue(scheme));
}

void SelkInstanceComposer::dropDelegatesOf(const void* object)
{
    if (defaultRead_.getObject() == object)
        defaultRead_ = ResourceReadDelegate();
    if (defaultWrite_.getObject() == object)
        defaultWrite_ = ResourceWriteDelegate();
    if (resource_ != nullptr)
        resource_->dropDelegatesOf(object);
    if (event_ != nullptr)
        event_->dropDelegatesOf(object);
    if (memory_ != nullptr)
        memory_->dropDelegatesOf(object);
    if (checkpoint_ != nullptr)
        checkpoint_->dropDelegatesOf(object);
}

} // namespace selk::r0master
