#include "gen/GeneratedComponent.h"

#include "debug/VEXIParameterProxy.h"
#include "gen/GeneratedFactory.h"
#include "gen/ParameterFilters.h"
#include "runtime/core/MTDomainConfig.h"
#include "runtime/core/NullPort.h"
#include "runtime/core/Port.h"

#include <cstring>
#include <stdexcept>

namespace gen {

namespace {

const char* const kNoChildFactory = "no component factory for child type '";
const char* const kAddressMapPortName = "tmp_addressmap_control";
const char* const kDecoder = "busdecoder";
const char* const kDecoderRanges = "pvbus_m_range";

struct FactoryRelease {
    void operator()(kl::ComponentFactory* factory) const { factory->release(); }
};
using FactoryHandle = std::unique_ptr<kl::ComponentFactory, FactoryRelease>;

// The common keys, then the type's name, category and description.
std::vector<KilnMakeComponent::PropertyEntry> propertyEntries(const TypeTable& table)
{
    std::vector<KilnMakeComponent::PropertyEntry> entries;
    entries.push_back({"component_name", table.typeName, 0});
    entries.push_back({"component_type", table.category, 0});
    entries.push_back({"description", table.description, 0});
    for (const PropertyRow& row : kCommonProperties) {
        const char* value = row.value;
        if (std::strcmp(row.key, "version") == 0)
            value = versionText(table.propertyVersion);
        else if (std::strcmp(row.key, "documentation_file") == 0)
            value = table.documentationFile;
        entries.push_back({row.key, value, 0});
    }
    entries.push_back({nullptr, nullptr, 0});
    return entries;
}

// Lists a type's records without instantiating anything: the constructor's own-record lookup.
class ListingFactory : public ComponentFactoryBase {
public:
    explicit ListingFactory(const TypeTable& table) : ComponentFactoryBase(table) {}
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string&, kl::SimulationContext*, const kl::Params&) override
    {
        return nullptr;
    }
};

uint64_t keepWidth(ParameterKind kind, uint64_t value)
{
    switch (kind) {
    case ParameterKind::U32: return static_cast<uint32_t>(value);
    case ParameterKind::S32: return static_cast<uint64_t>(int64_t{static_cast<int32_t>(value)});
    case ParameterKind::U8: return static_cast<uint8_t>(value);
    case ParameterKind::Bool: return value != 0 ? 1 : 0;
    default: return value;
    }
}

// The name of one end of a listed connection, for the record of unwired ones.
std::string endName(const char* child, const char* port, int index)
{
    std::string name = std::string(child) + "." + port;
    return index < 0 ? name : name + "[" + std::to_string(index) + "]";
}

} // namespace

GeneratedComponentBase::GeneratedComponentBase(const TypeTable& table, const char* instanceName,
                                               kl::SimulationContext* context, const kl::Params& params)
    : KilnMakeComponent(instanceName, context, params, propertyEntries(table).data()), table_(table),
      integers_(table.parameters.count), texts_(table.parameters.count)
{
    for (uint32_t row = 0; row < table.parameters.count; ++row) {
        const ParameterRow& parameter = table.parameters[row];
        if (parameter.kind == ParameterKind::Text)
            texts_[row] = parameter.defaultText;
        else
            integers_[row] = keepWidth(parameter.kind, static_cast<uint64_t>(parameter.defaultValue));
    }

    for (uint32_t i = 0; i < table.children.count; ++i)
        childControls_.push_back(std::make_unique<IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F>());
    if (table.hasDecoder)
        addressablePort_ = std::make_unique<IoT_Halvane_48_NMS::Builtin__AddressablePortProtocol_1F>();
    for (const ChildRow& child : table.children)
        filters_.push_back(child.filter != nullptr ? std::make_unique<TableParameterFilter>(*child.filter) : nullptr);
    parameterProxies_.resize(table.children.count);

    takeOwnRecord();

    kl::MTDomainConfig domains;
    readMTDomainConfig(domains);

    createChildren(params);
    bindControlRows();
    connectChildControlPorts();
    readOwnParameters(params);
}

GeneratedComponentBase::~GeneratedComponentBase()
{
    // A no-op where the factory's instance ran it already. The children go last, with the
    // KilnMakeComponent part, after every port of this component is gone.
    releaseSharedParts();
}

void GeneratedComponentBase::releaseSharedParts()
{
    // Proxies look at the filters; then the reverse of construction.
    while (!parameterProxies_.empty())
        parameterProxies_.pop_back();
    while (!filters_.empty())
        filters_.pop_back();
    addressablePort_.reset();
    parameterNames_.clear();
    while (!childControls_.empty())
        childControls_.pop_back();
}

std::string GeneratedComponentBase::getTypeName() const
{
    return table_.typeName;
}

const std::string* GeneratedComponentBase::parameterName(uint32_t id) const
{
    auto found = parameterNames_.find(id);
    return found != parameterNames_.end() ? &found->second : nullptr;
}

int32_t GeneratedComponentBase::parameterIndex(uint32_t id) const
{
    for (uint32_t row = 0; row < table_.parameters.count; ++row)
        if (table_.parameters[row].id.id == id)
            return static_cast<int32_t>(row);
    return -1;
}

uint32_t GeneratedComponentBase::parameterIdByName(const std::string& name) const
{
    if (name.empty())
        return 0xFFFFFFFFu;
    for (const ParameterRow& row : table_.parameters)
        if (name == row.id.name)
            return row.id.id;
    return 0;
}

void GeneratedComponentBase::storeInteger(uint32_t row, uint64_t value)
{
    integers_[row] = keepWidth(table_.parameters[row].kind, value);
}

void GeneratedComponentBase::takeOwnRecord()
{
    FactoryHandle own(new ListingFactory(table_));
    const kl::ComponentInfoRecord* record = own->findComponentInfo("");
    if (record == nullptr || record->parameterInfos == nullptr)
        return;
    parameterInfos_.assign(record->parameterInfos, record->parameterInfos + record->parameterCount);
    for (const eslapi::VEXIParameterInfo_t& info : parameterInfos_)
        parameterNames_[info.id] = info.name;
}

void GeneratedComponentBase::createChildren(const kl::Params& params)
{
    for (uint32_t i = 0; i < table_.children.count; ++i) {
        const ChildRow& row = table_.children[i];
        kl::Params childParams = params.subParams(row.name);
        for (const PinnedValue& pinned : row.pinned)
            childParams.setText(pinned.id.name, pinned.text != kPinOwnValue
                                                    ? std::string(pinned.text)
                                                    : ownValueText(params, pinned.source != nullptr ? pinned.source->id
                                                                                                    : pinned.id.id));
        // The filter's visible entries are the parent's defaults for names the user left out.
        if (row.filter != nullptr) {
            for (const FilterRow& entry : row.filter->rows) {
                std::string given;
                if ((entry.treatment & (kDerivedByParent | kFixedByParent)) == 0 &&
                    !childParams.getText(entry.id.name, given))
                    filters_[i]->applyDefault(childParams[entry.id.name], entry.id.name);
            }
        }
        FactoryHandle factory(makeChildFactory(row.type));
        if (!factory)
            throw std::runtime_error(kNoChildFactory + std::string(row.type) + "' (" + row.name + ")");
        kl::ComponentBase* child = factory->instantiate(getHierarchicalName() + ":" + row.name, context_, childParams);
        children_.push_back(child);
        if (child != nullptr)
            addSubcomponent(child);
    }
}

std::string GeneratedComponentBase::ownValueText(const kl::Params& params, uint32_t id) const
{
    const int32_t index = parameterIndex(id);
    if (index < 0)
        return std::string();
    const ParameterRow& row = table_.parameters[static_cast<uint32_t>(index)];
    if (row.kind == ParameterKind::Text)
        return stringParameter(params, row.id.name, row.defaultText);
    if (row.kind == ParameterKind::Bool)
        return boolParameter(params, row.id.name, row.defaultValue != 0) ? "1" : "0";
    const int64_t value = intParameter(params, row.id.name, row.defaultValue, row.minValue, row.maxValue);
    return std::to_string(keepWidth(row.kind, static_cast<uint64_t>(value)));
}

void GeneratedComponentBase::readOwnParameters(const kl::Params& params)
{
    if (!table_.storesParameters)
        return;
    for (const ParameterRow& row : table_.parameters) {
        if (row.kind == ParameterKind::Text) {
            if (table_.storesTextParameters)
                parameter_write_string_func(parameterIdByName(row.id.name),
                                            stringParameter(params, row.id.name, row.defaultText));
            continue;
        }
        const uint64_t value = row.kind == ParameterKind::Bool
                                   ? (boolParameter(params, row.id.name, row.defaultValue != 0) ? 1 : 0)
                                   : static_cast<uint64_t>(intParameter(params, row.id.name, row.defaultValue,
                                                                        row.minValue, row.maxValue));
        parameter_write_func(parameterIdByName(row.id.name), &value);
    }
}

kl::ComponentBase* GeneratedComponentBase::child(const char* name) const
{
    for (uint32_t i = 0; i < table_.children.count && i < children_.size(); ++i)
        if (std::strcmp(table_.children[i].name, name) == 0)
            return children_[i];
    return nullptr;
}

kl::Port* GeneratedComponentBase::childPort(const char* childName, const char* name, int index)
{
    kl::ComponentBase* component = child(childName);
    kl::Port* port = nullptr;
    // findPort reports a port the child does not publish, and gives the null port for it.
    if (component != nullptr)
        port = index < 0 ? component->findPort(name) : component->findPort(name, index);
    if (port == kl::NullPort::instance())
        port = nullptr;
    if (port == nullptr)
        unwired_.push_back(endName(childName, name, index));
    return port;
}

void GeneratedComponentBase::join(kl::Port* from, kl::Port* to)
{
    if (from != nullptr && to != nullptr && !from->connect(to))
        unwired_.push_back(from->getHierarchicalName() + " -> " + to->getHierarchicalName());
}

void GeneratedComponentBase::openAddressMap()
{
    addressablePort_->setName(kAddressMapPortName);
    addressablePort_->setParent(this);
}

void GeneratedComponentBase::mapRange(uint64_t first, uint64_t last, kl::Port* target, uint64_t targetFirst,
                                      uint64_t targetLast)
{
    IoT_Halvane_48_NMS::Builtin__AddressablePortProtocol_1F& control = *addressablePort_;
    kl::Port* rangePort = childPort(kDecoder, kDecoderRanges);
    if (rangePort == nullptr)
        return;
    if (!control.connect(rangePort)) {
        unwired_.push_back(endName(kDecoder, kDecoderRanges, -1));
        return;
    }
    kl::Port* window = control.mapRange(first, last, targetFirst, targetLast);
    if (window == nullptr)
        unwired_.push_back(endName(kDecoder, kDecoderRanges, -1));
    join(window, target);
    control.disconnect(rangePort);
}

void GeneratedComponentBase::reportPowerOnResetButton(kl::Signal::State value)
{
    message(getInstancePath() + ": 1: Power-On Reset button " + (value == kl::Signal::Set ? "Set" : "Clear") + "\n\n",
            Info);
}

void GeneratedComponentBase::drive(IoT_Halvane_48_NMS::Signal_1F& line, kl::Signal::State value)
{
    if (!line.setValue.isUnbound())
        line.setValue(value);
}

} // namespace gen
