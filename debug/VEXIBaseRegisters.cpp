#include "debug/VEXIBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kl {

namespace {

constexpr size_t kSliceBytes = 16;
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;
// Chunk numbers travel in one byte.
constexpr size_t kMaxTextChunks = 256;
constexpr size_t kReadChunkChars = 15;
constexpr size_t kWriteChunkChars = 14;

thread_local bool readingKeptBits = false;

template <class T>
uint32_t readTypedValue(void*, void* value, uint8_t* buffer, bool)
{
    uint64_t bits = static_cast<uint64_t>(*static_cast<const T*>(value));
    for (size_t i = 0; i < sizeof(T); ++i, bits >>= 8)
        buffer[i] = static_cast<uint8_t>(bits);
    return 0;
}

template <class T>
uint32_t writeTypedValue(void*, void* value, const uint8_t* buffer, bool)
{
    uint64_t bits = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        bits = (bits << 8) | buffer[i];
    *static_cast<T*>(value) = static_cast<T>(bits);
    return 0;
}

uint32_t readBoolValue(void*, void* value, uint8_t* buffer, bool)
{
    buffer[0] = *static_cast<const bool*>(value) ? 1 : 0;
    return 0;
}

uint32_t writeBoolValue(void*, void* value, const uint8_t* buffer, bool)
{
    *static_cast<bool*>(value) = buffer[0] != 0;
    return 0;
}

// The value-pointer copy for a width, or the empty delegate for a width without one.
Delegate typedReader(uint32_t bitsWide)
{
    switch (bitsWide) {
    case 1: return Delegate::make(nullptr, &readBoolValue);
    case 8: return Delegate::make(nullptr, &readTypedValue<uint8_t>);
    case 16: return Delegate::make(nullptr, &readTypedValue<uint16_t>);
    case 32: return Delegate::make(nullptr, &readTypedValue<uint32_t>);
    case 64: return Delegate::make(nullptr, &readTypedValue<uint64_t>);
    default: return Delegate{};
    }
}

Delegate typedWriter(uint32_t bitsWide)
{
    switch (bitsWide) {
    case 1: return Delegate::make(nullptr, &writeBoolValue);
    case 8: return Delegate::make(nullptr, &writeTypedValue<uint8_t>);
    case 16: return Delegate::make(nullptr, &writeTypedValue<uint16_t>);
    case 32: return Delegate::make(nullptr, &writeTypedValue<uint32_t>);
    case 64: return Delegate::make(nullptr, &writeTypedValue<uint64_t>);
    default: return Delegate{};
    }
}

// The names of a comma-separated group list, blanks trimmed, empty names skipped.
std::vector<std::string> splitGroupNames(const char* groups)
{
    std::vector<std::string> names;
    if (groups == nullptr)
        return names;
    const std::string list(groups);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const size_t first = list.find_first_not_of(" \t", start);
        if (first != std::string::npos && first < end) {
            const size_t last = list.find_last_not_of(" \t", end - 1);
            names.push_back(list.substr(first, last + 1 - first));
        }
        start = end + 1;
    }
    return names;
}

bool isWriteOnly(uint32_t access)
{
    return access == eslapi::VEXI_REG_WRITE_ONLY || access == eslapi::VEXI_REG_WRITE_ONLY_RESTRICTED;
}

bool isReadOnly(uint32_t access)
{
    return access == eslapi::VEXI_REG_READ_ONLY || access == eslapi::VEXI_REG_READ_ONLY_RESTRICTED;
}

// The raw value holds the field at lsbOffset; access functions are not told its size, so one spare word is added.
std::vector<uint64_t> makeRawBuffer(const VEXIRegisterEntry& entry)
{
    const uint64_t bits = static_cast<uint64_t>(entry.lsbOffset) + entry.bitsWide;
    return std::vector<uint64_t>(std::max<uint64_t>(2, (bits + 63) / 64 + 1), 0);
}

uint8_t* bytesOf(std::vector<uint64_t>& raw)
{
    return reinterpret_cast<uint8_t*>(raw.data());
}

void readRaw(const VEXIRegisterEntry& entry, std::vector<uint64_t>& raw, bool doSideEffects)
{
    if (!entry.readBytes.empty())
        entry.readBytes.call<VEXIRegIdReadFn>(entry.id, bytesOf(raw), doSideEffects);
    else if (!entry.read.empty())
        entry.read.call<VEXIRegValueReadFn>(entry.value, bytesOf(raw), doSideEffects);
}

void writeRaw(const VEXIRegisterEntry& entry, std::vector<uint64_t>& raw, bool doSideEffects)
{
    const uint8_t* bytes = bytesOf(raw);
    if (!entry.writeBytes.empty())
        entry.writeBytes.call<VEXIRegIdWriteFn>(entry.id, bytes, doSideEffects);
    else if (!entry.write.empty())
        entry.write.call<VEXIRegValueWriteFn>(entry.value, bytes, doSideEffects);
}

// Copies count bits, least significant first, from bit from of source to bit to of target.
void copyBits(const uint8_t* source, uint64_t from, uint8_t* target, uint64_t to, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t s = from + i;
        const uint64_t t = to + i;
        const uint8_t bit = static_cast<uint8_t>(1u << (t % 8));
        if (source[s / 8] & (1u << (s % 8)))
            target[t / 8] |= bit;
        else
            target[t / 8] &= static_cast<uint8_t>(~bit);
    }
}

// A text read through a value-pointer read function in 16-byte buffers: a reply of exactly 15 characters
// means the function hands the text out in numbered chunks (number in byte 15, echoed back).
std::string readChunkedText(const VEXIRegisterEntry& entry, bool doSideEffects)
{
    uint8_t buffer[kSliceBytes] = {};
    entry.read.call<VEXIRegValueReadFn>(entry.value, buffer, doSideEffects);
    const size_t first = strnlen(reinterpret_cast<const char*>(buffer), kSliceBytes);
    if (first != kReadChunkChars)
        return std::string(reinterpret_cast<const char*>(buffer), first);

    std::string text;
    for (size_t chunk = 0; chunk < kMaxTextChunks; ++chunk) {
        std::memset(buffer, 0, sizeof buffer);
        buffer[15] = static_cast<uint8_t>(chunk);
        entry.read.call<VEXIRegValueReadFn>(entry.value, buffer, doSideEffects);
        if (buffer[15] != chunk)
            break;
        const size_t length = strnlen(reinterpret_cast<const char*>(buffer), kReadChunkChars);
        text.append(reinterpret_cast<const char*>(buffer), length);
        if (length < kReadChunkChars)
            break;
    }
    return text;
}

// Stores a complete text: whole when short, else in numbered 14-character chunks.
eslapi::VEXIReturn_t commitText(const VEXIRegisterEntry& entry, const std::string& text, bool doSideEffects)
{
    if (!entry.writeString.empty()) {
        entry.writeString.call<VEXIRegIdWriteStringFn>(entry.id, text, doSideEffects);
        return eslapi::VEXI_STATUS_OK;
    }
    if (!entry.write.empty()) {
        uint8_t buffer[kSliceBytes] = {};
        if (text.size() < kSliceBytes) {
            std::memcpy(buffer, text.data(), text.size());
            entry.write.call<VEXIRegValueWriteFn>(entry.value, buffer, doSideEffects);
            return eslapi::VEXI_STATUS_OK;
        }
        const size_t chunks = (text.size() + kWriteChunkChars - 1) / kWriteChunkChars;
        if (chunks > kMaxTextChunks)
            return eslapi::VEXI_STATUS_IllegalArgument;
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            std::memset(buffer, 0, sizeof buffer);
            const size_t start = chunk * kWriteChunkChars;
            std::memcpy(buffer, text.data() + start, std::min(kWriteChunkChars, text.size() - start));
            buffer[15] = static_cast<uint8_t>(chunk);
            entry.write.call<VEXIRegValueWriteFn>(entry.value, buffer, doSideEffects);
        }
        return eslapi::VEXI_STATUS_OK;
    }
    if (entry.value != nullptr) {
        *static_cast<std::string*>(entry.value) = text;
        return eslapi::VEXI_STATUS_OK;
    }
    return eslapi::VEXI_STATUS_GeneralError;
}

eslapi::VEXIReturn_t readStringSlice(const VEXIRegisterEntry& entry, std::string& cached, eslapi::VEXIRegValue_t& value,
                                     bool doSideEffects)
{
    if (entry.readString.empty() && entry.read.empty() && entry.value == nullptr)
        return eslapi::VEXI_STATUS_GeneralError;
    if (value.offset128 == 0) {
        cached.clear();
        if (!entry.readString.empty())
            entry.readString.call<VEXIRegIdReadStringFn>(entry.id, cached, doSideEffects);
        else if (!entry.read.empty())
            cached = readChunkedText(entry, doSideEffects);
        else
            cached = *static_cast<const std::string*>(entry.value);
    }
    std::memset(value.bytes, 0, sizeof value.bytes);
    const size_t start = kSliceBytes * value.offset128;
    if (start < cached.size())
        std::memcpy(value.bytes, cached.data() + start, std::min(kSliceBytes, cached.size() - start));
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t writeStringSlice(const VEXIRegisterEntry& entry, std::string& cached,
                                      const eslapi::VEXIRegValue_t& value, bool doSideEffects)
{
    const size_t length = strnlen(reinterpret_cast<const char*>(value.bytes), kSliceBytes);
    if (value.offset128 == 0)
        cached.clear();
    cached.append(reinterpret_cast<const char*>(value.bytes), length);
    if (length == kSliceBytes)
        return eslapi::VEXI_STATUS_OK; // more slices follow
    return commitText(entry, cached, doSideEffects);
}

void readNumericSlice(const VEXIRegisterEntry& entry, eslapi::VEXIRegValue_t& value, bool doSideEffects)
{
    std::memset(value.bytes, 0, sizeof value.bytes);
    const uint64_t sliceStart = 128ull * value.offset128;
    if (sliceStart >= entry.bitsWide)
        return;
    std::vector<uint64_t> raw = makeRawBuffer(entry);
    readRaw(entry, raw, doSideEffects);
    copyBits(bytesOf(raw), entry.lsbOffset + sliceStart, value.bytes, 0,
             std::min<uint64_t>(128, entry.bitsWide - sliceStart));
}

// Read-modify-write of one 128-bit slice of the field, bits around it kept. The read only fetches the bits
// that are kept, without side effects and marked as part of the write: a debugger's write of a FIFO or
// clear-on-read register has the write's own effect and no other, and reports no read.
eslapi::VEXIReturn_t writeNumericSlice(const VEXIRegisterEntry& entry, const eslapi::VEXIRegValue_t& value,
                                       bool doSideEffects)
{
    const uint64_t sliceStart = 128ull * value.offset128;
    if (sliceStart >= entry.bitsWide)
        return eslapi::VEXI_STATUS_IllegalArgument;
    std::vector<uint64_t> raw = makeRawBuffer(entry);
    {
        const VEXIKeptBitsRead keptBits;
        readRaw(entry, raw, false);
    }
    copyBits(value.bytes, 0, bytesOf(raw), entry.lsbOffset + sliceStart,
             std::min<uint64_t>(128, entry.bitsWide - sliceStart));
    writeRaw(entry, raw, doSideEffects);
    return eslapi::VEXI_STATUS_OK;
}

// Hands the run of values that starts at a forwarded register to its child in one call, each value carrying
// the child's number meanwhile. Sets served to the values the child served; answers the child's status.
template <class Call>
eslapi::VEXIReturn_t forwardRegisterRun(const std::vector<VEXIForwardRecord>& records, eslapi::VEXIRegValue_t* values,
                                        uint32_t left, uint32_t* served, Call call)
{
    const uint64_t first = values[0].regNumber;
    const VEXIForwardRecord& head = records[first];
    uint32_t length = 1;
    while (length < left && length < head.runLength && values[length].regNumber == first + length &&
           first + length < records.size() && records[first + length].child == head.child)
        ++length;

    std::vector<eslapi::VEXIRegValue_t> batch(values, values + length);
    for (uint32_t i = 0; i < length; ++i)
        batch[i].regNumber = records[first + i].childIndex;
    uint32_t childServed = 0;
    const eslapi::VEXIReturn_t status = call(head.child, length, batch.data(), &childServed);
    childServed = std::min(childServed, length);
    for (uint32_t i = 0; i < childServed; ++i) {
        values[i] = batch[i];
        values[i].regNumber = static_cast<uint32_t>(first + i);
    }
    *served = childServed;
    return status;
}

const char* nameOrUnknown(const std::string& name)
{
    return name.empty() ? "<Unknown>" : name.c_str();
}

} // namespace

VEXIKeptBitsRead::VEXIKeptBitsRead() : outer_(readingKeptBits)
{
    readingKeptBits = true;
}

VEXIKeptBitsRead::~VEXIKeptBitsRead()
{
    readingKeptBits = outer_;
}

bool VEXIKeptBitsRead::active()
{
    return readingKeptBits;
}

bool VEXIBase::AddRegister(const VEXIRegisterEntry& entry, const VEXIRegisterDelegates& delegates)
{
    VEXIRegisterEntry completed = entry;
    completed.value = delegates.value;
    completed.read = delegates.read;
    completed.write = delegates.write;
    completed.readBytes = delegates.readBytes;
    completed.readString = delegates.readString;
    completed.writeBytes = delegates.writeBytes;
    completed.writeString = delegates.writeString;

    const uint32_t index = static_cast<uint32_t>(registerTable_.size());
    if (entry.compoundId != -1) {
        const auto compound = registerIdMap_.find(entry.compoundId);
        if (compound == registerIdMap_.end() || compound->second.empty()) {
            std::printf("VEXIBase::construct, component '%s':  Component register '%s' references no existing "
                        "compound register with registerId %d. The register is not added.\n",
                        name_.c_str(), entry.name != nullptr ? entry.name : "", entry.compoundId);
            return false;
        }
        const uint32_t parent = compound->second.front();
        registerInfos_[parent].details.type = eslapi::VEXI_REGTYPE_Compound;
        ++registerInfos_[parent].details.count;
        compound->second.push_back(index);
        completed.groups = registerTable_[parent].groups;
        completed.isPipeStageField = registerTable_[parent].isPipeStageField;
    } else {
        registerIdMap_[static_cast<int32_t>(entry.id)].push_back(index);
    }

    eslapi::VEXIRegInfo_t info;
    eslapi::copyTextField(info.name, completed.name);
    eslapi::copyTextField(info.description, completed.description);
    info.regNumber = index;
    info.bitsWide = completed.bitsWide;
    info.hasSideEffects = completed.hasSideEffects;
    info.details = {eslapi::VEXI_REGTYPE_Simple, 0};
    info.display = static_cast<eslapi::VEXIRegDisplay_t>(completed.display);
    if (completed.display == eslapi::VEXI_REGTYPE_FLOAT && completed.fpFormat != nullptr)
        eslapi::copyTextField(info.fpFormat, completed.fpFormat);
    if (completed.display == eslapi::VEXI_REGTYPE_SYMBOL) {
        // Symbol entries are the component's text pointers.
        info.numSymbols = completed.numSymbols;
        info.symbols = reinterpret_cast<const eslapi::VEXIRegisterSymbol_t*>(completed.symbols);
    }
    info.lsbOffset = completed.lsbOffset;
    info.dwarfIndex = completed.dwarfIndex;
    info.isProfiled = false;
    info.isPipeStageField = completed.isPipeStageField != 0;
    info.threadID = 0;
    info.attribute = static_cast<eslapi::VEXIRegAttribute_t>(completed.access);
    info.canonicalRegisterNumber = 0;

    const bool isString = completed.display == eslapi::VEXI_REGTYPE_STRING;
    if (completed.read.empty()) {
        if (completed.value == nullptr) {
            if (isString && completed.readString.empty())
                completed.readString = makeMemberDelegate<&VEXIBase::RegisterReadString>(this);
            else if (!isString && completed.readBytes.empty())
                completed.readBytes = makeMemberDelegate<&VEXIBase::RegisterRead>(this);
        } else if (!isString) {
            if (completed.lsbOffset != 0)
                std::fprintf(stderr,
                             "VEXIBase::AddRegister: Cannot assign default register access read function for "
                             "register table entry %d, LSB offset %d\n",
                             static_cast<int>(index), static_cast<int>(completed.lsbOffset));
            else if ((completed.read = typedReader(completed.bitsWide)).empty())
                std::fprintf(stderr,
                             "VEXIBase::AddRegister: Cannot assign default register access read function for "
                             "register table entry %d, bitwidth %d\n",
                             static_cast<int>(index), static_cast<int>(completed.bitsWide));
        }
    }
    if (completed.write.empty()) {
        if (completed.value == nullptr) {
            if (isString && completed.writeString.empty())
                completed.writeString = makeMemberDelegate<&VEXIBase::RegisterWriteString>(this);
            else if (!isString && completed.writeBytes.empty())
                completed.writeBytes = makeMemberDelegate<&VEXIBase::RegisterWrite>(this);
        } else if (!isString) {
            if (completed.lsbOffset != 0)
                std::fprintf(stderr,
                             "VEXIBase::AddRegister: Cannot assign default register access write function for "
                             "register table entry %d, LSB offset %d\n",
                             static_cast<int>(index), static_cast<int>(completed.lsbOffset));
            else if ((completed.write = typedWriter(completed.bitsWide)).empty())
                std::fprintf(stderr,
                             "VEXIBase::AddRegister: Cannot assign default register access write function for "
                             "register table entry %d, bitwidth %d\n",
                             static_cast<int>(index), static_cast<int>(completed.bitsWide));
        }
    }

    registerInfos_.push_back(info);
    registerTable_.push_back(completed);
    registerStrings_.emplace_back();
    childRegisters_.emplace_back();

    for (const std::string& groupName : splitGroupNames(completed.groups)) {
        auto group = registerGroups_.find(groupName);
        if (group == registerGroups_.end()) {
            eslapi::VEXIRegGroup_t created;
            created.groupID = static_cast<uint32_t>(registerGroups_.size());
            eslapi::copyTextField(created.description, groupName.c_str());
            eslapi::copyTextField(created.name, groupName.c_str());
            created.numRegsInGroup = 1;
            created.isPseudoRegister = completed.groupIsPseudo != 0;
            group = registerGroups_.emplace(groupName, created).first;
            ++features_.nrRegisterGroups;
            childGroups_.emplace_back();
            childRegisterBases_.push_back(0);
            if (groupMembers_.size() == created.groupID)
                groupMembers_.emplace_back();
        } else {
            ++group->second.numRegsInGroup;
        }
        groupMembers_[group->second.groupID].push_back(index);
    }
    return true;
}

bool VEXIBase::AddRegister(const char* name, const char* groups, uint32_t id, uint32_t bitsWide, uint32_t display,
                           const char* description, uint32_t access, Delegate read, Delegate write, void* value,
                           uint8_t hasSideEffects, uint8_t isPipeStageField, const char* fpFormat, uint32_t numSymbols,
                           const char* const* symbols, uint8_t groupIsPseudo, uint8_t hasExtendedAccess,
                           Delegate readBytes, Delegate readString, Delegate writeBytes, Delegate writeString,
                           int32_t dwarfIndex, uint32_t extra0, uint32_t extra1, uint8_t extraFlag,
                           uint8_t canReadBreak, uint8_t canWriteBreak)
{
    VEXIRegisterEntry entry{};
    entry.name = name;
    entry.groups = groups;
    entry.id = id;
    entry.bitsWide = bitsWide;
    entry.display = display;
    entry.description = description;
    entry.access = access;
    entry.hasSideEffects = hasSideEffects;
    entry.lsbOffset = 0;
    entry.isPipeStageField = isPipeStageField;
    entry.fpFormat = fpFormat;
    entry.numSymbols = numSymbols;
    entry.symbols = symbols;
    entry.groupIsPseudo = groupIsPseudo;
    entry.hasExtendedAccess = hasExtendedAccess;
    entry.compoundId = -1;
    entry.dwarfIndex = dwarfIndex;
    entry.extra0 = extra0;
    entry.extra1 = extra1;
    entry.extraFlag = extraFlag;
    entry.canReadBreak = canReadBreak;
    entry.canWriteBreak = canWriteBreak;
    return AddRegister(entry,
                       VEXIRegisterDelegates{value, read, write, readBytes, readString, writeBytes, writeString});
}

bool VEXIBase::AddSymbolRegister(const char* name, uint32_t id, uint32_t bitsWide, uint32_t display,
                                 const char* description, uint32_t access, uint8_t hasSideEffects, uint32_t numSymbols,
                                 const char* const* symbols)
{
    VEXIRegisterEntry entry{};
    entry.name = name;
    entry.groups = "";
    entry.id = id;
    entry.bitsWide = bitsWide;
    entry.display = display;
    entry.description = description;
    entry.access = access;
    entry.hasSideEffects = hasSideEffects;
    entry.numSymbols = numSymbols;
    entry.symbols = symbols;
    entry.compoundId = -1;
    entry.dwarfIndex = -1;
    return AddRegister(entry, VEXIRegisterDelegates{});
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                eslapi::VEXIRegGroup_t* groups)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (actualNum == nullptr || groups == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualNum = 0;
    buildChildMap();
    if (groupIndex >= features_.nrRegisterGroups)
        return eslapi::VEXI_STATUS_OK;

    const uint64_t ownGroups = registerGroups_.size();
    uint64_t id = groupIndex;
    uint32_t filled = 0;
    while (filled < desiredNum && id < ownGroups) {
        for (const auto& named : registerGroups_) {
            if (named.second.groupID == id) {
                groups[filled] = named.second;
                break;
            }
        }
        ++filled;
        ++id;
    }

    while (filled < desiredNum && childMapBuilt_ && id < childGroups_.size()) {
        const VEXIForwardRecord& record = childGroups_[id];
        if (record.child == nullptr)
            break;
        // Only this child's groups that follow, so that the numbering stays the container's.
        uint64_t run = 1;
        while (id + run < childGroups_.size() && childGroups_[id + run].child == record.child &&
               childGroups_[id + run].childIndex == record.childIndex + run)
            ++run;
        const uint32_t asked = static_cast<uint32_t>(std::min<uint64_t>(run, desiredNum - filled));
        uint32_t got = 0;
        if (record.child->VEXIRegGetGroups(record.childIndex, asked, &got, groups + filled) != eslapi::VEXI_STATUS_OK)
            break;
        got = std::min(got, asked);
        if (got == 0)
            break;
        for (uint32_t i = 0; i < got; ++i) {
            eslapi::VEXIRegGroup_t& group = groups[filled + i];
            group.groupID = static_cast<uint32_t>(id + i);
            group.name[eslapi::VEXI_TEXT_SIZE - 1] = '\0';
            const std::string prefixed = childGroups_[id + i].prefix + group.name;
            eslapi::copyTextField(group.name, prefixed.c_str());
            eslapi::copyTextField(group.description, prefixed.c_str());
        }
        filled += got;
        id += got;
    }
    *actualNum = filled;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum,
                                             uint32_t* actualNum, eslapi::VEXIRegInfo_t* regs)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (actualNum == nullptr || regs == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualNum = 0;
    buildChildMap();
    runTableQueryPreamble();

    if (groupId == kAllGroups) {
        const uint32_t groupCount = features_.nrRegisterGroups;
        std::vector<eslapi::VEXIRegGroup_t> groups(groupCount);
        uint32_t gotGroups = 0;
        if (groupCount != 0) {
            const eslapi::VEXIReturn_t status = VEXIRegGetGroups(0, groupCount, &gotGroups, groups.data());
            if (status != eslapi::VEXI_STATUS_OK)
                return status;
        }
        gotGroups = std::min(gotGroups, groupCount);

        const uint64_t end = static_cast<uint64_t>(startIndex) + desiredNum;
        std::vector<eslapi::VEXIRegInfo_t> listed;
        uint64_t listStart = 0; // position of listed[0] in the combined listing
        uint64_t position = 0;
        for (uint32_t g = 0; g < gotGroups && position < end; ++g) {
            const uint32_t count = groups[g].numRegsInGroup;
            if (position + count <= startIndex || count == 0 || groups[g].groupID == kAllGroups) {
                position += count;
                continue;
            }
            if (listed.empty())
                listStart = position;
            std::vector<eslapi::VEXIRegInfo_t> members(count);
            uint32_t got = 0;
            const eslapi::VEXIReturn_t status = VEXIRegGetMap(groups[g].groupID, 0, count, &got, members.data());
            if (status != eslapi::VEXI_STATUS_OK)
                return status;
            got = std::min(got, count);
            listed.insert(listed.end(), members.begin(), members.begin() + got);
            position += count;
        }
        uint32_t copied = 0;
        for (uint64_t p = std::max<uint64_t>(startIndex, listStart); p < end && p - listStart < listed.size(); ++p)
            regs[copied++] = listed[p - listStart];
        *actualNum = copied;
        return eslapi::VEXI_STATUS_OK;
    }

    if (groupId < registerGroups_.size()) {
        const std::vector<uint32_t>& members = groupMembers_[groupId];
        uint32_t copied = 0;
        for (uint64_t i = startIndex; i < members.size() && copied < desiredNum; ++i)
            regs[copied++] = registerInfos_[members[i]];
        *actualNum = copied;
        return eslapi::VEXI_STATUS_OK;
    }

    if (childMapBuilt_ && groupId < childRegisterBases_.size() && childGroups_[groupId].child != nullptr) {
        const VEXIForwardRecord& record = childGroups_[groupId];
        uint32_t got = 0;
        const eslapi::VEXIReturn_t status =
            record.child->VEXIRegGetMap(record.childIndex, startIndex, desiredNum, &got, regs);
        if (status != eslapi::VEXI_STATUS_OK)
            return status;
        got = std::min(got, desiredNum);
        for (uint32_t i = 0; i < got; ++i)
            regs[i].regNumber = childRegisterBases_[groupId] + startIndex + i;
        *actualNum = got;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum,
                                                  uint32_t* actualNum, uint32_t* members)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (actualNum == nullptr || members == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualNum = 0;
    buildChildMap();

    if (regNumber < registerTable_.size()) {
        const int32_t id = static_cast<int32_t>(registerTable_[regNumber].id);
        const auto found = registerIdMap_.find(id);
        // Registers that only share the id are no members: membership needs the compound id.
        if (found == registerIdMap_.end() || found->second.front() != regNumber)
            return eslapi::VEXI_STATUS_OK;
        uint32_t skipped = 0;
        uint32_t copied = 0;
        for (size_t i = 1; i < found->second.size() && copied < desiredNum; ++i) {
            const uint32_t member = found->second[i];
            if (registerTable_[member].compoundId != id)
                continue;
            if (skipped++ < startIndex)
                continue;
            members[copied++] = member;
        }
        *actualNum = copied;
        return eslapi::VEXI_STATUS_OK;
    }

    if (childMapBuilt_ && regNumber < childRegisters_.size() && childRegisters_[regNumber].child != nullptr) {
        const VEXIForwardRecord& record = childRegisters_[regNumber];
        uint32_t got = 0;
        const eslapi::VEXIReturn_t status =
            record.child->VEXIRegGetCompound(record.childIndex, startIndex, desiredNum, &got, members);
        if (status != eslapi::VEXI_STATUS_OK)
            return status;
        got = std::min(got, desiredNum);
        for (uint32_t i = 0; i < got; ++i)
            members[i] += regNumber - record.childIndex;
        *actualNum = got;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                           uint8_t doSideEffects)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (values == nullptr || actualCount == nullptr || doSideEffects > 1)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualCount = 0;
    const bool sideEffects = doSideEffects != 0;

    uint32_t done = 0;
    while (done < count) {
        eslapi::VEXIRegValue_t& value = values[done];
        if (isWriteOnly(value.attribute)) {
            *actualCount = done;
            return eslapi::VEXI_STATUS_PermissionDenied;
        }
        currentOffset128_ = value.offset128;

        if (value.regNumber < registerTable_.size()) {
            const VEXIRegisterEntry& entry = registerTable_[value.regNumber];
            if (isWriteOnly(entry.access)) {
                *actualCount = done;
                return eslapi::VEXI_STATUS_PermissionDenied;
            }
            if (entry.display == eslapi::VEXI_REGTYPE_STRING) {
                const eslapi::VEXIReturn_t status =
                    readStringSlice(entry, registerStrings_[value.regNumber], value, sideEffects);
                if (status != eslapi::VEXI_STATUS_OK) {
                    *actualCount = done;
                    return status;
                }
            } else {
                readNumericSlice(entry, value, sideEffects);
            }
            ++done;
            continue;
        }

        if (!childMapBuilt_ || value.regNumber >= childRegisters_.size() ||
            childRegisters_[value.regNumber].child == nullptr)
            break;
        uint32_t served = 0;
        const eslapi::VEXIReturn_t status = forwardRegisterRun(
            childRegisters_, values + done, count - done, &served,
            [doSideEffects](eslapi::VEXI* child, uint32_t n, eslapi::VEXIRegValue_t* batch, uint32_t* got) {
                return child->VEXIRegRead(n, batch, got, doSideEffects);
            });
        done += served;
        if (status != eslapi::VEXI_STATUS_OK) {
            *actualCount = done;
            return status;
        }
        if (served == 0)
            break;
    }
    *actualCount = done;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                            uint8_t doSideEffects)
{
    if (values == nullptr || actualCount == nullptr || doSideEffects > 1)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualCount = 0;
    const bool sideEffects = doSideEffects != 0;

    {
        std::lock_guard<std::recursive_mutex> tables(tableMutex_);
        const eslapi::VEXIReturn_t status = writeRegistersLocked(count, values, actualCount, sideEffects, doSideEffects);
        if (status != eslapi::VEXI_STATUS_OK || *actualCount != count)
            return status;
    }
    // Outside the lock: the debugger's callbacks may call back from another thread.
    callbackObj_.refresh(2);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::writeRegistersLocked(uint32_t count, eslapi::VEXIRegValue_t* values,
                                                    uint32_t* actualCount, bool sideEffects, uint8_t doSideEffects)
{
    bool pcWritten = false;
    uint32_t done = 0;
    while (done < count) {
        const eslapi::VEXIRegValue_t& value = values[done];
        currentOffset128_ = value.offset128;

        if (value.regNumber >= registerTable_.size()) {
            if (!childMapBuilt_ || value.regNumber >= childRegisters_.size() ||
                childRegisters_[value.regNumber].child == nullptr) {
                *actualCount = done;
                return eslapi::VEXI_STATUS_OK;
            }
            uint32_t served = 0;
            const eslapi::VEXIReturn_t status = forwardRegisterRun(
                childRegisters_, values + done, count - done, &served,
                [doSideEffects](eslapi::VEXI* child, uint32_t n, eslapi::VEXIRegValue_t* batch, uint32_t* got) {
                    return child->VEXIRegWrite(n, batch, got, doSideEffects);
                });
            done += served;
            if (status != eslapi::VEXI_STATUS_OK || served == 0) {
                *actualCount = done;
                return status;
            }
            continue;
        }

        const VEXIRegisterEntry& entry = registerTable_[value.regNumber];
        if (isReadOnly(entry.access)) {
            *actualCount = done;
            return eslapi::VEXI_STATUS_PermissionDenied;
        }
        const eslapi::VEXIReturn_t status =
            entry.display == eslapi::VEXI_REGTYPE_STRING
                ? writeStringSlice(entry, registerStrings_[value.regNumber], value, sideEffects)
                : writeNumericSlice(entry, value, sideEffects);
        if (status != eslapi::VEXI_STATUS_OK) {
            *actualCount = done;
            return status;
        }
        if (value.regNumber == features_.nPCRegNum)
            pcWritten = true;
        ++done;
    }
    *actualCount = done;

    if (pcWritten) {
        lastPcWritten_ = static_cast<int64_t>(VEXIGetPC());
        uint64_t cycles = 0;
        if (VEXIGetCycleCount(cycles, false) == eslapi::VEXI_STATUS_OK)
            lastPcCycleCount_ = static_cast<int64_t>(cycles);
    }
    return eslapi::VEXI_STATUS_OK;
}

uint32_t VEXIBase::RegisterRead(uint32_t, uint8_t*, bool)
{
    std::printf("VEXIBase::RegisterRead not implemented for component '%s'\n", nameOrUnknown(name_));
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

uint32_t VEXIBase::RegisterReadString(uint32_t, std::string&, bool)
{
    std::printf("VEXIBase::RegisterReadString not implemented for component '%s'\n", nameOrUnknown(name_));
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

uint32_t VEXIBase::RegisterWrite(uint32_t, const uint8_t*, bool)
{
    std::printf("VEXIBase::RegisterWrite not implemented for component '%s'\n", nameOrUnknown(name_));
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

uint32_t VEXIBase::RegisterWriteString(uint32_t, const std::string&, bool)
{
    std::printf("VEXIBase::RegisterWriteString not implemented for component '%s'\n", nameOrUnknown(name_));
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

} // namespace kl
