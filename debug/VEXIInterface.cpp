#include "debug/VEXIInterface.h"

#include "runtime/core/SimulationContext.h"

namespace kr {

namespace {

constexpr size_t kStringBufferSize = 256;

// Every text between commas is a symbol, empty ones included; an empty text has none.
std::vector<std::string> splitSymbols(const std::string& symbols)
{
    std::vector<std::string> symbolTexts;
    if (symbols.empty())
        return symbolTexts;
    size_t start = 0;
    for (;;) {
        const size_t comma = symbols.find(',', start);
        if (comma == std::string::npos) {
            symbolTexts.push_back(symbols.substr(start));
            return symbolTexts;
        }
        symbolTexts.push_back(symbols.substr(start, comma - start));
        start = comma + 1;
    }
}

void setSymbols(VEXIRegisterRecord& record, const std::string& symbols)
{
    record.symbolTexts = splitSymbols(symbols);
    for (const std::string& text : record.symbolTexts)
        record.symbols.push_back(text.c_str());
}

} // namespace

VEXIInterface::VEXIInterface(const std::string& name, kl::SimulationContext* context)
    : VEXIBase(name, context != nullptr ? context->getSimulationEngine() : nullptr),
      groupRead_(kl::makeMemberDelegate<&VEXIInterface::readRegister>(this)),
      groupWrite_(kl::makeMemberDelegate<&VEXIInterface::writeRegister>(this))
{
}

VEXIInterface::~VEXIInterface() = default;

void VEXIInterface::setRegisterGroup(const std::string& name, kl::Delegate read, kl::Delegate write, bool flag)
{
    groupName_ = name;
    if (!read.empty())
        groupRead_ = read;
    if (!write.empty())
        groupWrite_ = write;
    groupFlag_ = flag;
}

void VEXIInterface::setRegisterGroup(const char* name, kl::Delegate read, kl::Delegate write, bool flag)
{
    setRegisterGroup(std::string(name != nullptr ? name : ""), read, write, flag);
}

VEXIRegisterRecord& VEXIInterface::newRecord(const std::string& name, const std::string& description)
{
    auto record = std::make_unique<VEXIRegisterRecord>();
    record->groupName = groupName_;
    record->name = name;
    record->description = description;
    record->id = static_cast<uint32_t>(records_.size());
    records_.push_back(std::move(record));
    return *records_.back();
}

uint32_t VEXIInterface::declareRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                                        const std::string& description, uint32_t attribute, bool hasSideEffects,
                                        uint32_t display, int32_t dwarfIndex, const char* fpFormat,
                                        const std::string* symbols)
{
    VEXIRegisterRecord& record = newRecord(name, description);
    record.read = groupRead_;
    record.write = groupWrite_;
    record.userValue = userValue;
    record.attribute = attribute;
    lastRegister_ = &record;
    if (symbols != nullptr)
        setSymbols(record, *symbols);

    // String registers reach their record by id, through the base's string access by id.
    const bool isString = display == eslapi::VEXI_REGTYPE_STRING;
    const kl::Delegate read =
        isString ? kl::Delegate{} : kl::makeMemberDelegate<&VEXIInterface::readThroughRecord>(this);
    const kl::Delegate write =
        isString ? kl::Delegate{} : kl::makeMemberDelegate<&VEXIInterface::writeThroughRecord>(this);
    AddRegister(record.name.c_str(), record.groupName.c_str(), record.id, bitsWide, display, record.description.c_str(),
                attribute, read, write, isString ? nullptr : &record, hasSideEffects, 0, fpFormat,
                static_cast<uint32_t>(record.symbols.size()), record.symbols.empty() ? nullptr : record.symbols.data(),
                groupFlag_, 0, kl::Delegate{}, kl::Delegate{}, kl::Delegate{}, kl::Delegate{}, dwarfIndex, 0, 0, 0, 0,
                0);
    return record.id;
}

bool VEXIInterface::declareField(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide,
                                 const std::string& description, bool hasSideEffects, uint32_t display,
                                 const std::string* symbols)
{
    if (lastRegister_ == nullptr)
        return false;
    const VEXIRegisterRecord& parent = *lastRegister_;
    VEXIRegisterRecord& record = newRecord(name, description);
    record.read = parent.read;
    record.write = parent.write;
    record.userValue = parent.userValue;
    record.attribute = parent.attribute;
    if (symbols != nullptr)
        setSymbols(record, *symbols);

    // The field carries its register's id, so the base reads the register's raw value by id and cuts the field
    // out at lsbOffset.
    kl::VEXIRegisterEntry entry{};
    entry.name = record.name.c_str();
    entry.groups = record.groupName.c_str();
    entry.id = parent.id;
    entry.bitsWide = bitsWide;
    entry.display = display;
    entry.description = record.description.c_str();
    entry.access = parent.attribute;
    entry.hasSideEffects = hasSideEffects;
    entry.lsbOffset = lsbOffset;
    entry.numSymbols = static_cast<uint32_t>(record.symbols.size());
    entry.symbols = record.symbols.empty() ? nullptr : record.symbols.data();
    entry.groupIsPseudo = groupFlag_;
    entry.compoundId = static_cast<int32_t>(parent.id);
    entry.dwarfIndex = -1;
    return AddRegister(entry, kl::VEXIRegisterDelegates{});
}

uint32_t VEXIInterface::addRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                                    const std::string& description, uint32_t attribute, bool hasSideEffects,
                                    uint32_t display, int32_t dwarfIndex)
{
    return declareRegister(name, userValue, bitsWide, description, attribute, hasSideEffects, display, dwarfIndex,
                           nullptr, nullptr);
}

uint32_t VEXIInterface::addRegister(const char* name, uint32_t userValue, uint32_t bitsWide, const char* description,
                                    uint32_t attribute, bool hasSideEffects, uint32_t display, int32_t dwarfIndex)
{
    return declareRegister(name != nullptr ? name : "", userValue, bitsWide, description != nullptr ? description : "",
                           attribute, hasSideEffects, display, dwarfIndex, nullptr, nullptr);
}

uint32_t VEXIInterface::addRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                                    const std::string& description, uint32_t attribute, int32_t dwarfIndex,
                                    bool hasSideEffects, eslapi::VEXIRegDisplay_t display)
{
    return addRegister(name, userValue, bitsWide, description, attribute, hasSideEffects,
                       static_cast<uint32_t>(display), dwarfIndex);
}

uint32_t VEXIInterface::addRegister(const char* name, uint32_t userValue, uint32_t bitsWide, const char* description,
                                    uint32_t attribute, int32_t dwarfIndex, bool hasSideEffects,
                                    eslapi::VEXIRegDisplay_t display)
{
    return addRegister(name, userValue, bitsWide, description, attribute, hasSideEffects,
                       static_cast<uint32_t>(display), dwarfIndex);
}

uint32_t VEXIInterface::addStringRegister(const char* name, uint32_t userValue, uint32_t bitsWide,
                                          const char* description, uint32_t attribute, bool hasSideEffects)
{
    return declareRegister(name != nullptr ? name : "", userValue, bitsWide, description != nullptr ? description : "",
                           attribute, hasSideEffects, eslapi::VEXI_REGTYPE_STRING, -1, nullptr, nullptr);
}

uint32_t VEXIInterface::addStringRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                                          const std::string& description, uint32_t, uint32_t attribute,
                                          bool hasSideEffects)
{
    return declareRegister(name, userValue, bitsWide, description, attribute, hasSideEffects,
                           eslapi::VEXI_REGTYPE_STRING, -1, nullptr, nullptr);
}

uint32_t VEXIInterface::addFloatRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                                         const std::string& description, uint32_t attribute, bool hasSideEffects)
{
    return declareRegister(name, userValue, bitsWide, description, attribute, hasSideEffects,
                           eslapi::VEXI_REGTYPE_FLOAT, -1, "%g", nullptr);
}

uint32_t VEXIInterface::addSymbolRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                                          const std::string& description, const std::string& symbols,
                                          uint32_t attribute, bool hasSideEffects, int32_t dwarfIndex)
{
    return declareRegister(name, userValue, bitsWide, description, attribute, hasSideEffects,
                           eslapi::VEXI_REGTYPE_SYMBOL, dwarfIndex, nullptr, &symbols);
}

bool VEXIInterface::addField(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide,
                             const std::string& description, bool hasSideEffects, uint32_t display)
{
    return declareField(name, lsbOffset, bitsWide, description, hasSideEffects, display, nullptr);
}

void VEXIInterface::addField(const char* name, uint32_t lsbOffset, uint32_t bitsWide, const char* description,
                             bool hasSideEffects, uint32_t display)
{
    declareField(name != nullptr ? name : "", lsbOffset, bitsWide, description != nullptr ? description : "",
                 hasSideEffects, display, nullptr);
}

bool VEXIInterface::addSymbolField(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide,
                                   const std::string& description, const std::string& symbols, bool hasSideEffects)
{
    return declareField(name, lsbOffset, bitsWide, description, hasSideEffects, eslapi::VEXI_REGTYPE_SYMBOL, &symbols);
}

std::string VEXIInterface::getRegisterName(uint32_t id) const
{
    return id < records_.size() ? records_[id]->name : std::string();
}

uint32_t VEXIInterface::readThroughRecord(void* record, uint8_t* buffer, bool doSideEffects)
{
    const auto* r = static_cast<const VEXIRegisterRecord*>(record);
    return r->read.empty() ? 0
                           : r->read.call<RegisterGroupReadFn>(r->userValue, static_cast<void*>(buffer), doSideEffects);
}

uint32_t VEXIInterface::writeThroughRecord(void* record, const uint8_t* buffer, bool doSideEffects)
{
    const auto* r = static_cast<const VEXIRegisterRecord*>(record);
    return r->write.empty()
               ? 0
               : r->write.call<RegisterGroupWriteFn>(r->userValue, static_cast<const void*>(buffer), doSideEffects);
}

uint32_t VEXIInterface::RegisterRead(uint32_t id, uint8_t* buffer, bool doSideEffects)
{
    if (id < records_.size())
        readThroughRecord(records_[id].get(), buffer, doSideEffects);
    return 0;
}

uint32_t VEXIInterface::RegisterWrite(uint32_t id, const uint8_t* buffer, bool doSideEffects)
{
    if (id < records_.size())
        writeThroughRecord(records_[id].get(), buffer, doSideEffects);
    return 0;
}

uint32_t VEXIInterface::RegisterReadString(uint32_t id, std::string& text, bool doSideEffects)
{
    if (id >= records_.size() || records_[id]->read.empty())
        return 0;
    const VEXIRegisterRecord& record = *records_[id];
    char buffer[kStringBufferSize] = {};
    const uint32_t status =
        record.read.call<RegisterGroupReadFn>(record.userValue, static_cast<void*>(buffer), doSideEffects);
    buffer[kStringBufferSize - 1] = '\0';
    text = buffer;
    return status;
}

uint32_t VEXIInterface::RegisterWriteString(uint32_t id, const std::string& text, bool doSideEffects)
{
    if (id >= records_.size() || records_[id]->write.empty())
        return 0;
    const VEXIRegisterRecord& record = *records_[id];
    return record.write.call<RegisterGroupWriteFn>(record.userValue, static_cast<const void*>(text.c_str()),
                                                   doSideEffects);
}

uint32_t VEXIInterface::readRegister(uint32_t, void*, bool)
{
    return 0;
}

uint32_t VEXIInterface::writeRegister(uint32_t, const void*, bool)
{
    return 0;
}

} // namespace kr
