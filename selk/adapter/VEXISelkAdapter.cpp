#include "selk/adapter/VEXISelkAdapter.h"

#include "Framework/Runtime/SCXStreamInterface.h"
#include "debug/VEXI.h"
#include "runtime/services/CheckpointInterface.h"
#include "selk/SelkErrorCodes.h"
#include "trace/SystemTraceInterface.h"

#include <algorithm>
#include <cstring>

using namespace selk::r0master;

namespace {

constexpr uint64_t kNone = ~uint64_t(0);
constexpr uint32_t kListChunk = 100;
// A register value chunk carries 128 bits; its index is 16 bits wide.
constexpr uint64_t kMaxRegisterChunks = 65536;
constexpr const char* kComponentTraceText = "Get C++ host-pointer to QTV::ComponentTraceInterface of this instance.";

// Reads a whole list in chunks of 100: the entries every call reported stay, the failing call's included.
template <typename Record, typename List>
std::vector<Record> readList(List list)
{
    std::vector<Record> records;
    uint32_t start = 0;
    for (;;) {
        records.resize(size_t(start) + kListChunk);
        uint32_t actual = 0;
        const eslapi::VEXIReturn_t status = list(start, kListChunk, &actual, records.data() + start);
        // A target reporting more than it was given room for is held to the room.
        if (actual > kListChunk)
            actual = kListChunk;
        start += actual;
        if (status != eslapi::VEXI_STATUS_OK || actual < kListChunk)
            break;
    }
    records.resize(start);
    return records;
}

// A fixed text field up to its NUL, or the whole field when it has none.
std::string fieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

template <size_t N>
std::string fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}

uint64_t wordsOf(const ResourceInfo& resource)
{
    return resource.bitWidth / 64 + (resource.bitWidth % 64 != 0 ? 1 : 0);
}

uint64_t loadWord(const uint8_t* bytes)
{
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[i];
    return word;
}

void storeWord(uint8_t* bytes, uint64_t word)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

int32_t vexiStatusToSelkError(eslapi::VEXIReturn_t status)
{
    switch (status) {
    case eslapi::VEXI_STATUS_OK:
        return E_ok;
    case eslapi::VEXI_STATUS_GeneralError:
    case eslapi::VEXI_STATUS_PermissionDenied:
        return E_error_memory_abort;
    default:
        return E_internal_error;
    }
}

const char* endiannessText(uint8_t endianness)
{
    switch (endianness) {
    case 0:
        return "variable";
    case 1:
        return "little";
    case 2:
        return "big";
    default:
        return "none";
    }
}

std::string rwModeOf(uint32_t attribute)
{
    switch (attribute) {
    case eslapi::VEXI_REG_READ_ONLY:
    case eslapi::VEXI_REG_READ_ONLY_RESTRICTED:
        return "r";
    case eslapi::VEXI_REG_WRITE_ONLY:
    case eslapi::VEXI_REG_READ_WRITE_RESTRICTED:
        return "w";
    default:
        return std::string();
    }
}

// The bytes of a memory access; false when the debug interface cannot take it or it is larger than one
// request may be.
bool accessBytes(uint64_t unitSize, uint64_t count, uint64_t& bytes)
{
    if (count > 0xFFFFFFFFu || unitSize > 0xFFFFFFFFu)
        return false;
    if (unitSize != 0 && count > VEXISelkAdapter::kMaxMemoryAccessBytes / unitSize)
        return false;
    bytes = unitSize * count;
    return true;
}

} // namespace

size_t SelkSpaceIdHash::operator()(uint64_t key) const
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i) {
        hash ^= (key >> (8 * i)) & 0xFF;
        hash *= 0x100000001b3ull;
    }
    return static_cast<size_t>(hash);
}

void VEXISelkAdapter::InstanceWatch::selkInstanceDestroyed(SelkInstance&)
{
    adapter_.instance_ = nullptr;
}

VEXISelkAdapter::VEXISelkAdapter(SelkInstance* instance, eslapi::CAInterface* target,
                                 kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                                 const eslapi::VEXITargetInfo_t* description)
    : instance_(instance), scheduler_(scheduler), memorySpaceIds_(8), watch_(*this)
{
    memorySpaceIds_.max_load_factor(1.0f);
    if (instance_ == nullptr)
        return;
    if (target != nullptr) {
        vexi_ = static_cast<eslapi::VEXI*>(target->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
        componentTrace_ = static_cast<QTV::v1::ComponentTraceInterface*>(
            target->ObtainInterface(QTV::v1::ComponentTraceInterface::IFNAME(), 2, nullptr));
    }
    instance_->addDestroyListener(&watch_);
    SelkInstanceComposer& composer = instance_->getComposer();
    if (vexi_ != nullptr) {
        declareRegisters();
        declareParameters();
        declareMemorySpaces();
        checkpoint_ = static_cast<cp::CheckpointInterface*>(
            target->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
        if (checkpoint_ != nullptr) {
            SelkInstanceCheckpoint& addOn = composer.getCheckpointAddOn();
            addOn.setSaveDelegate(CheckpointDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::saveCheckpoint>(this));
            addOn.setRestoreDelegate(
                CheckpointDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::restoreCheckpoint>(this));
        }
    }
    if (description != nullptr)
        declareProperties(*description);
    if (componentTrace_ != nullptr) {
        composer.getEventAddOn().setCreateEventStreamDelegate(
            CreateEventStreamDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::createEventStream>(this));
        declareEventSources();
        instance_->setCppInterface("ComponentTraceInterface", componentTrace_, kComponentTraceText);
    }
}

VEXISelkAdapter::~VEXISelkAdapter()
{
    if (instance_ == nullptr)
        return;
    instance_->removeDestroyListener(&watch_);
    if (instance_->hasComposer())
        instance_->getComposer().dropDelegatesOf(this);
}

void VEXISelkAdapter::declareRegisters()
{
    SelkInstanceComposer& composer = instance_->getComposer();
    composer.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::readRegister>(this));
    composer.setDefaultRegisterWriteDelegate(
        ResourceWriteDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::writeRegister>(this));
    const std::vector<eslapi::VEXIRegGroup_t> groups = readList<eslapi::VEXIRegGroup_t>(
        [this](uint32_t start, uint32_t desired, uint32_t* actual, eslapi::VEXIRegGroup_t* records) {
            return vexi_->VEXIRegGetGroups(start, desired, actual, records);
        });
    for (const eslapi::VEXIRegGroup_t& group : groups) {
        const std::vector<eslapi::VEXIRegInfo_t> registers = readList<eslapi::VEXIRegInfo_t>(
            [this, &group](uint32_t start, uint32_t desired, uint32_t* actual, eslapi::VEXIRegInfo_t* records) {
                return vexi_->VEXIRegGetMap(group.groupID, start, desired, actual, records);
            });
        const std::string groupName = fieldText(group.name);
        const std::string groupDescription = fieldText(group.description);
        for (const eslapi::VEXIRegInfo_t& reg : registers) {
            const std::string rwMode = rwModeOf(reg.attribute);
            composer.beginRegisterGroup(groupName, groupDescription, kNone, std::string());
            const auto* symbols = reinterpret_cast<const char* const*>(reg.symbols);
            const uint32_t symbolCount = symbols != nullptr ? reg.numSymbols : 0;
            if (reg.display == eslapi::VEXI_REGTYPE_STRING) {
                RegisterBuilder builder = composer.addStringRegister(fieldText(reg.name), fieldText(reg.description));
                ResourceInfoAndAccess& entry = builder.entry();
                entry.info.rwMode = rwMode;
                entry.info.subRscId = reg.regNumber;
                entry.readDelegate =
                    ResourceReadDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::readStringRegister>(this);
                entry.writeDelegate =
                    ResourceWriteDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::writeStringRegister>(this);
                for (uint32_t i = 0; i < symbolCount; ++i) {
                    const std::string symbol = symbols[i] != nullptr ? symbols[i] : "";
                    entry.info.enums.push_back(EnumElementInfo{SelkValue(symbol), symbol, std::string()});
                }
                continue;
            }
            RegisterBuilder builder =
                composer.addRegister(fieldText(reg.name), reg.bitsWide, fieldText(reg.description), kNone, kNone);
            ResourceInfoAndAccess& entry = builder.entry();
            entry.info.rwMode = rwMode;
            if (reg.display == eslapi::VEXI_REGTYPE_INT)
                entry.info.type = "numericSigned";
            else if (reg.display == eslapi::VEXI_REGTYPE_FLOAT)
                entry.info.type = "numericFp";
            entry.info.registerInfo.lsbOffset = reg.lsbOffset;
            entry.info.subRscId = reg.regNumber;
            for (uint32_t i = 0; i < symbolCount; ++i) {
                entry.info.enums.push_back(EnumElementInfo{SelkValue(uint64_t(i)),
                                                           symbols[i] != nullptr ? symbols[i] : "", std::string()});
            }
            if (reg.bitsWide == 0) {
                entry.readDelegate =
                    ResourceReadDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::readZeroWidthRegister>(this);
            } else if (reg.bitsWide > 128) {
                entry.readDelegate =
                    ResourceReadDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::readWideRegister>(this);
                entry.writeDelegate =
                    ResourceWriteDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::writeWideRegister>(this);
            }
        }
        // Register events the component opened on its own instance cover the registers of the first
        // group declared after them.
        if (!registers.empty()) {
            composer.finalizeRegisterReadEvents();
            composer.finalizeRegisterUpdateEvents();
        }
    }
}

void VEXISelkAdapter::declareParameters()
{
    const std::vector<eslapi::VEXIParameterInfo_t> parameters = readList<eslapi::VEXIParameterInfo_t>(
        [this](uint32_t start, uint32_t desired, uint32_t* actual, eslapi::VEXIParameterInfo_t* records) {
            return vexi_->VEXIGetParameters(start, desired, actual, records);
        });
    if (parameters.empty())
        return;
    SelkInstanceComposer& composer = instance_->getComposer();
    composer.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::readParameter>(this));
    composer.setDefaultRegisterWriteDelegate(
        ResourceWriteDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::writeParameter>(this));
    composer.beginRegisterGroup("Parameters", "Group containing parameters of this component.", kNone,
                                std::string());
    for (const eslapi::VEXIParameterInfo_t& parameter : parameters) {
        const std::string description = fieldText(parameter.description);
        if (description == "null")
            continue;
        const bool initOnly = parameter.isRunTime == 0;
        if (parameter.dataType == eslapi::VEXI_PARAM_STRING) {
            ParameterBuilder builder = composer.addStringParameter(fieldText(parameter.name), description);
            ResourceInfoAndAccess& entry = builder.entry();
            entry.info.subRscId = parameter.id;
            setParameterInitOnly(entry.info, initOnly);
            entry.info.parameterInfo.defaultString = fieldText(parameter.defaultString);
            entry.readDelegate =
                ResourceReadDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::readStringParameter>(this);
            entry.writeDelegate =
                ResourceWriteDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::writeStringParameter>(this);
        } else if (parameter.dataType == eslapi::VEXI_PARAM_BOOL) {
            ParameterBuilder builder = composer.addParameter(fieldText(parameter.name), 1, description);
            ResourceInfo& info = builder.info();
            info.subRscId = parameter.id;
            setParameterInitOnly(info, initOnly);
            setResourceBitValue(info, info.parameterInfo.defaultData, parameter.defaultValue != 0 ? 1 : 0);
        } else {
            ParameterBuilder builder = composer.addParameter(fieldText(parameter.name), 64, description);
            ResourceInfo& info = builder.info();
            info.subRscId = parameter.id;
            setParameterInitOnly(info, initOnly);
            if (parameter.minValue < parameter.maxValue && parameter.minValue < 0)
                info.type = "numericSigned";
            setResourceBitValue(info, info.parameterInfo.defaultData, static_cast<uint64_t>(parameter.defaultValue));
            setResourceBitValue(info, info.parameterInfo.min, static_cast<uint64_t>(parameter.minValue));
            setResourceBitValue(info, info.parameterInfo.max, static_cast<uint64_t>(parameter.maxValue));
        }
    }
}

void VEXISelkAdapter::declareMemorySpaces()
{
    const std::vector<eslapi::VEXIMemSpaceInfo_t> spaces = readList<eslapi::VEXIMemSpaceInfo_t>(
        [this](uint32_t start, uint32_t desired, uint32_t* actual, eslapi::VEXIMemSpaceInfo_t* records) {
            return vexi_->VEXIMemGetSpaces(start, desired, actual, records);
        });
    if (spaces.empty())
        return;
    SelkInstanceMemory& memory = instance_->getComposer().getMemoryAddOn();
    memory.setDefaultReadDelegate(MemoryReadDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::readMemory>(this));
    memory.setDefaultWriteDelegate(
        MemoryWriteDelegate::fromMember<VEXISelkAdapter, &VEXISelkAdapter::writeMemory>(this));
    for (const eslapi::VEXIMemSpaceInfo_t& space : spaces) {
        MemorySpaceInfo& info = memory.addMemorySpace(fieldText(space.name));
        info.description = fieldText(space.description);
        info.minAddr = space.minAddress;
        info.maxAddr = space.maxAddress;
        info.endianness = endiannessText(space.endianness);
        memorySpaceIds_[info.spaceId] = space.memSpaceId;
    }
}

void VEXISelkAdapter::declareProperties(const eslapi::VEXITargetInfo_t& description)
{
    instance_->setProperty("componentName", SelkValue(fieldText(description.targetName)));
    instance_->setProperty("version", SelkValue(fieldText(description.version)));
    instance_->setProperty("componentType", SelkValue(fieldText(description.componentType)));
    instance_->setProperty("description", SelkValue(fieldText(description.description)));
    uint8_t executesSoftware = 0;
    std::memcpy(&executesSoftware, &description.executesSoftware, 1);
    instance_->setProperty("executesSoftware", SelkValue(uint64_t(executesSoftware)));
}

void VEXISelkAdapter::setParameterInitOnly(ResourceInfo& resource, bool initOnly)
{
    resource.parameterInfo.initOnly = initOnly;
    resource.rwMode = initOnly ? "r" : "";
}

void VEXISelkAdapter::setResourceBitValue(ResourceInfo& resource, std::vector<uint64_t>& values, uint64_t value)
{
    values.assign(1, value);
    values.resize(wordsOf(resource), 0);
    if (resource.bitWidth % 64 != 0 && !values.empty())
        values.back() &= (uint64_t(1) << (resource.bitWidth % 64)) - 1;
}

int32_t VEXISelkAdapter::readChunks(const ResourceInfo& resource, uint32_t chunks, ResourceReadResult& result)
{
    std::vector<eslapi::VEXIRegValue_t> values(chunks);
    for (uint32_t i = 0; i < chunks; ++i) {
        values[i].regNumber = static_cast<uint32_t>(resource.subRscId);
        values[i].offset128 = static_cast<uint16_t>(i);
    }
    uint32_t actual = 0;
    const eslapi::VEXIReturn_t status = vexi_->VEXIRegRead(chunks, values.data(), &actual, 1);
    const uint64_t words = std::min<uint64_t>(wordsOf(resource), 2 * uint64_t(chunks));
    for (uint64_t w = 0; w < words; ++w)
        result.data.push_back(loadWord(values[w / 2].bytes + 8 * (w % 2)));
    return status == eslapi::VEXI_STATUS_OK ? E_ok : E_error_reading_resource;
}

int32_t VEXISelkAdapter::readRegister(const ResourceInfo& resource, ResourceReadResult& result)
{
    if (vexi_ == nullptr)
        return E_error_reading_resource;
    // Width 1 to 128: one chunk holds the whole value.
    return readChunks(resource, 1, result);
}

int32_t VEXISelkAdapter::readWideRegister(const ResourceInfo& resource, ResourceReadResult& result)
{
    if (vexi_ == nullptr)
        return E_error_reading_resource;
    const uint64_t chunks = (wordsOf(resource) + 1) / 2;
    if (chunks > kMaxRegisterChunks)
        return E_data_size_error;
    return readChunks(resource, static_cast<uint32_t>(chunks), result);
}

int32_t VEXISelkAdapter::readZeroWidthRegister(const ResourceInfo&, ResourceReadResult&)
{
    if (vexi_ == nullptr)
        return E_error_reading_resource;
    uint32_t actual = 0;
    eslapi::VEXIRegValue_t unused;
    return vexi_->VEXIRegRead(0, &unused, &actual, 1) == eslapi::VEXI_STATUS_OK ? E_ok : E_error_reading_resource;
}

int32_t VEXISelkAdapter::readStringRegister(const ResourceInfo& resource, ResourceReadResult& result)
{
    if (vexi_ == nullptr)
        return E_error_reading_resource;
    std::string text;
    eslapi::VEXIReturn_t status = eslapi::VEXI_STATUS_OK;
    for (uint32_t chunk = 0; chunk < kMaxStringRegisterChunks; ++chunk) {
        eslapi::VEXIRegValue_t value;
        value.regNumber = static_cast<uint32_t>(resource.subRscId);
        value.offset128 = static_cast<uint16_t>(chunk);
        uint32_t actual = 0;
        status = vexi_->VEXIRegRead(1, &value, &actual, 1);
        const size_t length = strnlen(reinterpret_cast<const char*>(value.bytes), sizeof value.bytes);
        text.append(reinterpret_cast<const char*>(value.bytes), length);
        if (length < sizeof value.bytes)
            break;
    }
    result.strings.push_back(std::move(text));
    return status == eslapi::VEXI_STATUS_OK ? E_ok : E_error_reading_resource;
}

int32_t VEXISelkAdapter::writeChunks(const ResourceInfo& resource, uint32_t chunks, const ResourceWriteValue& value)
{
    const uint64_t words = std::min<uint64_t>(wordsOf(resource), 2 * uint64_t(chunks));
    if (value.data == nullptr && words != 0)
        return E_data_size_error;
    std::vector<eslapi::VEXIRegValue_t> values(chunks);
    for (uint32_t i = 0; i < chunks; ++i) {
        values[i].regNumber = static_cast<uint32_t>(resource.subRscId);
        values[i].offset128 = static_cast<uint16_t>(i);
        for (uint64_t half = 0; half < 2; ++half) {
            const uint64_t w = 2 * uint64_t(i) + half;
            if (w < words)
                storeWord(values[i].bytes + 8 * half, value.data[w]);
        }
    }
    uint32_t actual = 0;
    return vexi_->VEXIRegWrite(chunks, values.data(), &actual, 1) == eslapi::VEXI_STATUS_OK ? E_ok
                                                                                           : E_error_writing_resource;
}

int32_t VEXISelkAdapter::writeRegister(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    if (vexi_ == nullptr)
        return E_error_writing_resource;
    // Width 0 sends one zero chunk; the words of a wider value than one chunk are not sent.
    ResourceInfo clipped;
    clipped.subRscId = resource.subRscId;
    clipped.bitWidth = resource.bitWidth > 128 ? 128 : resource.bitWidth;
    return writeChunks(clipped, 1, value);
}

int32_t VEXISelkAdapter::writeWideRegister(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    if (vexi_ == nullptr)
        return E_error_writing_resource;
    const uint64_t chunks = (wordsOf(resource) + 1) / 2;
    if (chunks > kMaxRegisterChunks)
        return E_data_size_error;
    return writeChunks(resource, static_cast<uint32_t>(chunks), value);
}

int32_t VEXISelkAdapter::writeStringRegister(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    if (vexi_ == nullptr)
        return E_error_writing_resource;
    if (value.str == nullptr)
        return E_data_size_error;
    const std::string& text = *value.str;
    const uint64_t chunks = text.size() / 16 + 1;
    if (chunks > kMaxRegisterChunks)
        return E_data_size_error;
    std::vector<eslapi::VEXIRegValue_t> values(chunks);
    for (uint64_t i = 0; i < chunks; ++i) {
        values[i].regNumber = static_cast<uint32_t>(resource.subRscId);
        values[i].offset128 = static_cast<uint16_t>(i);
        const size_t from = 16 * i;
        const size_t length = text.size() - from < 16 ? text.size() - from : 16;
        std::memcpy(values[i].bytes, text.data() + from, length);
    }
    uint32_t actual = 0;
    return vexi_->VEXIRegWrite(static_cast<uint32_t>(chunks), values.data(), &actual, 1) == eslapi::VEXI_STATUS_OK
               ? E_ok
               : E_error_writing_resource;
}

int32_t VEXISelkAdapter::readParameter(const ResourceInfo& resource, ResourceReadResult& result)
{
    if (vexi_ == nullptr)
        return E_error_reading_resource;
    eslapi::VEXIParameterValue_t record;
    record.parameterID = static_cast<uint32_t>(resource.subRscId);
    record.dataType = resource.bitWidth == 1 ? eslapi::VEXI_PARAM_BOOL : eslapi::VEXI_PARAM_INT;
    uint32_t actual = 0;
    if (vexi_->VEXIGetParameterValues(1, &actual, &record) != eslapi::VEXI_STATUS_OK)
        return E_error_reading_resource;
    result.data.push_back(static_cast<uint64_t>(record.intValue));
    return E_ok;
}

int32_t VEXISelkAdapter::readStringParameter(const ResourceInfo& resource, ResourceReadResult& result)
{
    if (vexi_ == nullptr)
        return E_error_reading_resource;
    eslapi::VEXIParameterValue_t record;
    record.parameterID = static_cast<uint32_t>(resource.subRscId);
    record.dataType = eslapi::VEXI_PARAM_STRING;
    uint32_t actual = 0;
    if (vexi_->VEXIGetParameterValues(1, &actual, &record) != eslapi::VEXI_STATUS_OK)
        return E_error_reading_resource;
    result.strings.push_back(fieldText(record.stringValue));
    return E_ok;
}

int32_t VEXISelkAdapter::writeParameter(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    if (vexi_ == nullptr)
        return E_error_writing_resource;
    if (value.data == nullptr)
        return E_data_size_error;
    eslapi::VEXIParameterValue_t record;
    record.parameterID = static_cast<uint32_t>(resource.subRscId);
    record.dataType = resource.bitWidth == 1 ? eslapi::VEXI_PARAM_BOOL : eslapi::VEXI_PARAM_INT;
    record.intValue = static_cast<int64_t>(value.data[0]);
    eslapi::VEXIFactoryErrorMessage_t error;
    error.erroneousParameterId = 0xFFFFFFFFu;
    return vexi_->VEXISetParameters(1, &record, &error) == eslapi::VEXI_STATUS_OK ? E_ok : E_error_writing_resource;
}

int32_t VEXISelkAdapter::writeStringParameter(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    if (vexi_ == nullptr)
        return E_error_writing_resource;
    if (value.str == nullptr)
        return E_data_size_error;
    eslapi::VEXIParameterValue_t record;
    record.parameterID = static_cast<uint32_t>(resource.subRscId);
    record.dataType = eslapi::VEXI_PARAM_STRING;
    record.intValue = 0;
    eslapi::copyTextField(record.stringValue, value.str->c_str());
    eslapi::VEXIFactoryErrorMessage_t error;
    error.erroneousParameterId = 0xFFFFFFFFu;
    return vexi_->VEXISetParameters(1, &record, &error) == eslapi::VEXI_STATUS_OK ? E_ok : E_error_writing_resource;
}

uint32_t VEXISelkAdapter::vexiSpaceId(uint64_t spaceId)
{
    return memorySpaceIds_[spaceId];
}

// Lists every unit from `done` on as (address, code). Each pair takes 16 bytes, so the list of a failed
// byte-wide access is sixteen times its data: a list that would outgrow the access cap is refused.
int32_t VEXISelkAdapter::appendUnitErrors(uint64_t address, uint64_t unitSize, uint64_t done, uint64_t count,
                                          int32_t code, std::vector<uint64_t>& error)
{
    if (done >= count)
        return E_ok;
    if (count - done > kMaxMemoryAccessBytes / 16)
        return E_data_size_error;
    error.reserve(error.size() + 2 * (count - done));
    for (uint64_t k = done; k < count; ++k) {
        error.push_back(address + k * unitSize);
        error.push_back(static_cast<uint64_t>(static_cast<int64_t>(code)));
    }
    return E_ok;
}

int32_t VEXISelkAdapter::readMemory(const MemorySpaceInfo& space, uint64_t address, uint64_t unitSize,
                                    uint64_t count, const MemoryAttributes&, MemoryReadResult& result)
{
    if (vexi_ == nullptr)
        return E_error_memory_abort;
    uint64_t bytes = 0;
    if (!accessBytes(unitSize, count, bytes))
        return E_data_size_error;
    eslapi::VEXIAddrComplete_t start;
    start.location.spaceId = vexiSpaceId(space.spaceId);
    start.location.addr = address;
    result.data.resize((bytes + 7) / 8, 0);
    uint32_t unitsRead = 0;
    const eslapi::VEXIReturn_t status =
        vexi_->VEXIMemRead(start, static_cast<uint32_t>(count), static_cast<uint32_t>(unitSize),
                           reinterpret_cast<uint8_t*>(result.data.data()), &unitsRead, 0);
    return appendUnitErrors(address, unitSize, unitsRead, count, vexiStatusToSelkError(status), result.error);
}

int32_t VEXISelkAdapter::writeMemory(const MemorySpaceInfo& space, uint64_t address, uint64_t unitSize,
                                     uint64_t count, const MemoryAttributes&, const uint64_t* data,
                                     MemoryWriteResult& result)
{
    if (vexi_ == nullptr)
        return E_error_memory_abort;
    uint64_t bytes = 0;
    if (!accessBytes(unitSize, count, bytes) || (data == nullptr && bytes != 0))
        return E_data_size_error;
    eslapi::VEXIAddrComplete_t start;
    start.location.spaceId = vexiSpaceId(space.spaceId);
    start.location.addr = address;
    uint32_t unitsWritten = 0;
    const eslapi::VEXIReturn_t status =
        vexi_->VEXIMemWrite(start, static_cast<uint32_t>(count), static_cast<uint32_t>(unitSize),
                            reinterpret_cast<const uint8_t*>(data), &unitsWritten, 0);
    return appendUnitErrors(address, unitSize, unitsWritten, count, vexiStatusToSelkError(status), result.error);
}

int32_t VEXISelkAdapter::saveCheckpoint(const std::string& checkpointDir)
{
    if (checkpoint_ == nullptr || instance_ == nullptr)
        return E_error_saving_checkpoint;
    scx::SCXStreamInterface store(checkpointDir, instance_->getInstanceName());
    return checkpoint_->save(&store) ? E_ok : E_error_saving_checkpoint;
}

int32_t VEXISelkAdapter::restoreCheckpoint(const std::string& checkpointDir)
{
    if (checkpoint_ == nullptr || instance_ == nullptr)
        return E_error_restoring_checkpoint;
    scx::SCXStreamInterface store(checkpointDir, instance_->getInstanceName());
    return checkpoint_->restore(&store) ? E_ok : E_error_restoring_checkpoint;
}
