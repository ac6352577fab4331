#include "debug/VEXIMarshaller.h"

#include <cstdlib>
#include <cstring>

namespace eslapi {

const uint8_t* WireReader::take(size_t n)
{
    if (failed || static_cast<size_t>(end - pos) < n) {
        failed = true;
        return nullptr;
    }
    const uint8_t* at = pos;
    pos += n;
    return at;
}

namespace {

// Copies bytes until a NUL has been consumed or maxConsume bytes were taken (0: no limit but the
// payload's end); keeps at most fieldSize - 1 characters and always terminates the field.
// Returns true when it stopped at a NUL.
bool readTextBytes(WireReader& in, char* field, size_t fieldSize, size_t maxConsume)
{
    size_t kept = 0;
    size_t consumed = 0;
    bool sawNul = false;
    while (maxConsume == 0 || consumed < maxConsume) {
        const uint8_t* byte = in.take(1);
        if (byte == nullptr)
            break;
        ++consumed;
        if (*byte == 0) {
            sawNul = true;
            break;
        }
        if (kept + 1 < fieldSize)
            field[kept++] = static_cast<char>(*byte);
    }
    if (fieldSize > 0)
        field[kept] = 0;
    return sawNul;
}

size_t boundedLength(const char* text, size_t maximum)
{
    if (text == nullptr)
        return 0;
    size_t n = 0;
    while (n < maximum && text[n] != 0)
        ++n;
    return n;
}

} // namespace

VEXIMarshaller::VEXIMarshaller() = default;

void VEXIMarshaller::setPeerVersion(uint32_t version) { peerVersion_.store(version); }

void VEXIMarshaller::writeU16(WireBuffer& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void VEXIMarshaller::writeU32(WireBuffer& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void VEXIMarshaller::writeU64(WireBuffer& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void VEXIMarshaller::writeRaw(WireBuffer& out, const void* data, size_t length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + length);
}

void VEXIMarshaller::readU8(WireReader& in, uint8_t& value)
{
    if (const uint8_t* p = in.take(1))
        value = p[0];
}

void VEXIMarshaller::readBool(WireReader& in, bool& value)
{
    if (const uint8_t* p = in.take(1))
        value = p[0] != 0;
}

void VEXIMarshaller::readU16(WireReader& in, uint16_t& value)
{
    if (const uint8_t* p = in.take(2))
        value = static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void VEXIMarshaller::readU32(WireReader& in, uint32_t& value)
{
    if (const uint8_t* p = in.take(4))
        value = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void VEXIMarshaller::readU64(WireReader& in, uint64_t& value)
{
    if (const uint8_t* p = in.take(8)) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];
        value = v;
    }
}

void VEXIMarshaller::readRaw(WireReader& in, void* data, size_t length)
{
    if (const uint8_t* p = in.take(length))
        std::memcpy(data, p, length);
}

void VEXIMarshaller::writeAddressWord(WireBuffer& out, uint64_t value) const
{
    if (fourByteAddresses())
        writeU32(out, static_cast<uint32_t>(value));
    else
        writeU64(out, value);
}

void VEXIMarshaller::readAddressWord(WireReader& in, uint64_t& value) const
{
    if (fourByteAddresses()) {
        uint32_t low = static_cast<uint32_t>(value);
        readU32(in, low);
        value = (value & 0xFFFFFFFF00000000ull) | low;
    } else {
        readU64(in, value);
    }
}

void VEXIMarshaller::writeU32From(WireBuffer& out, uint32_t gate, uint32_t value) const
{
    if (getPeerVersion() >= gate)
        writeU32(out, value);
}

void VEXIMarshaller::readU32From(WireReader& in, uint32_t gate, uint32_t& value) const
{
    if (getPeerVersion() >= gate)
        readU32(in, value);
}

void VEXIMarshaller::writeShortTextFrom(WireBuffer& out, uint32_t gate, const char* text) const
{
    if (getPeerVersion() >= gate)
        writeShortText(out, text);
}

void VEXIMarshaller::readShortTextFrom(WireReader& in, uint32_t gate, char* field, size_t fieldSize) const
{
    if (getPeerVersion() >= gate)
        readShortText(in, field, fieldSize);
}

void VEXIMarshaller::writeShortText(WireBuffer& out, const char* text) const
{
    writeBoundedText(out, text, shortTextBound());
}

void VEXIMarshaller::readShortText(WireReader& in, char* field, size_t fieldSize) const
{
    readTextBytes(in, field, fieldSize, shortTextBound());
}

void VEXIMarshaller::readText(WireReader& in, char* field, size_t fieldSize)
{
    if (!readTextBytes(in, field, fieldSize, 1024) && !in.failed)
        in.take(1);
}

void VEXIMarshaller::readLongText(WireReader& in, char* field, size_t fieldSize)
{
    if (!readTextBytes(in, field, fieldSize, 16384) && !in.failed)
        in.take(1);
}

void VEXIMarshaller::writeWholeText(WireBuffer& out, const char* text)
{
    size_t n = text == nullptr ? 0 : std::strlen(text);
    writeRaw(out, text, n);
    out.push_back(0);
}

void VEXIMarshaller::readWholeText(WireReader& in, char* field, size_t fieldSize)
{
    if (!readTextBytes(in, field, fieldSize, 0))
        in.failed = true;
}

void VEXIMarshaller::writeBoundedText(WireBuffer& out, const char* text, size_t bound)
{
    size_t n = bound <= 1 ? 0 : boundedLength(text, bound - 1);
    writeRaw(out, text, n);
    out.push_back(0);
}

void VEXIMarshaller::readBoundedText(WireReader& in, char* field, size_t fieldSize, size_t bound)
{
    if (bound == 0)
        return;
    readTextBytes(in, field, fieldSize, bound);
}

void VEXIMarshaller::writeCountedText(WireBuffer& out, const std::string& text)
{
    writeU32(out, static_cast<uint32_t>(text.size() + 1));
    writeRaw(out, text.data(), text.size());
    out.push_back(0);
}

void VEXIMarshaller::readCountedText(WireReader& in, std::string& text)
{
    uint32_t count = 0;
    readU32(in, count);
    const uint8_t* p = in.take(count);
    if (p == nullptr)
        return;
    size_t n = 0;
    while (n < count && p[n] != 0)
        ++n;
    text.assign(reinterpret_cast<const char*>(p), n);
}

char* VEXIMarshaller::readHeapText(WireReader& in)
{
    char* copy = static_cast<char*>(std::malloc(1001));
    if (copy == nullptr) {
        in.failed = true;
        return nullptr;
    }
    readWholeText(in, copy, 1001);
    if (in.failed) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

// --- records ---

void VEXIMarshaller::write(WireBuffer& out, const VEXIAddrComplete_t& v) const
{
    writeU32(out, v.overlay);
    write(out, v.location);
}

void VEXIMarshaller::read(WireReader& in, VEXIAddrComplete_t& v) const
{
    readU32(in, v.overlay);
    read(in, v.location);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXILocation_t& v) const
{
    writeU32(out, v.spaceId);
    writeAddressWord(out, v.addr);
}

void VEXIMarshaller::read(WireReader& in, VEXILocation_t& v) const
{
    readU32(in, v.spaceId);
    readAddressWord(in, v.addr);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIBptRequest_t& v) const
{
    const uint32_t version = getPeerVersion();
    write(out, v.address);
    if (version < VEXI_PEER_6_0) {
        writeU32(out, v.enabled);
        writeRaw(out, v.conditions, 256);
        if (version > VEXI_PEER_2_0) {
            writeU32(out, v.type);
            writeU32(out, v.regNumber);
            writeU32(out, v.temporary);
        }
        return;
    }
    writeU64(out, v.sizeOfAddressRange);
    writeU32(out, v.enabled);
    writeRaw(out, v.conditions, sizeof v.conditions);
    writeBool(out, v.useFormalCondition);
    writeU32(out, v.formalCondition.conditionOperator);
    writeU64(out, v.formalCondition.comparisonValue);
    writeU32(out, v.formalCondition.threadID);
    writeU32(out, v.formalCondition.ignoreCount);
    writeU32From(out, VEXI_PEER_7_0, v.formalCondition.bitwidth);
    writeU32(out, v.type);
    writeU32(out, v.regNumber);
    writeU32(out, v.temporary);
    writeU8(out, v.triggerType);
    writeU32(out, v.continueExecution);
}

void VEXIMarshaller::read(WireReader& in, VEXIBptRequest_t& v) const
{
    const uint32_t version = getPeerVersion();
    read(in, v.address);
    if (version < VEXI_PEER_6_0) {
        readU32(in, v.enabled);
        readRaw(in, v.conditions, 256);
        if (version > VEXI_PEER_2_0) {
            uint32_t type = v.type;
            readU32(in, type);
            v.type = static_cast<VEXIBptType_t>(type);
            readU32(in, v.regNumber);
            readU32(in, v.temporary);
        }
    } else {
        readU64(in, v.sizeOfAddressRange);
        readU32(in, v.enabled);
        readRaw(in, v.conditions, sizeof v.conditions);
        readBool(in, v.useFormalCondition);
        uint32_t op = v.formalCondition.conditionOperator;
        readU32(in, op);
        v.formalCondition.conditionOperator = static_cast<VEXIBptConditionOperator_t>(op);
        readU64(in, v.formalCondition.comparisonValue);
        readU32(in, v.formalCondition.threadID);
        readU32(in, v.formalCondition.ignoreCount);
        readU32From(in, VEXI_PEER_7_0, v.formalCondition.bitwidth);
        uint32_t type = v.type;
        readU32(in, type);
        v.type = static_cast<VEXIBptType_t>(type);
        readU32(in, v.regNumber);
        readU32(in, v.temporary);
        readU8(in, v.triggerType);
        readU32(in, v.continueExecution);
    }
    // The condition text is sent raw; it always ends inside its field.
    v.conditions[sizeof v.conditions - 1] = 0;
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIBptDescription_t& v) const
{
    writeU32(out, v.bptNumber);
    write(out, v.bptInfo);
}

void VEXIMarshaller::read(WireReader& in, VEXIBptDescription_t& v) const
{
    readU32(in, v.bptNumber);
    read(in, v.bptInfo);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXITargetInfo_t& v) const
{
    writeU32(out, v.id);
    writeShortText(out, v.targetName);
    writeShortText(out, v.instanceName);
    writeText(out, v.version);
    writeText(out, v.description);
    writeShortText(out, v.componentType);
    writeU32(out, v.numberOfParameters);
    writeBool(out, v.executesSoftware);
    writeU32(out, v.isHardwareModel);
    writeShortText(out, v.systemName);
    writeU32(out, v.systemID);
    writeText(out, v.systemDescription);
    if (getPeerVersion() >= VEXI_PEER_7_0)
        writeBool(out, v.canRunInBackground);
}

void VEXIMarshaller::read(WireReader& in, VEXITargetInfo_t& v) const
{
    readU32(in, v.id);
    readShortText(in, v.targetName, sizeof v.targetName);
    readShortText(in, v.instanceName, sizeof v.instanceName);
    readText(in, v.version, sizeof v.version);
    readText(in, v.description, sizeof v.description);
    readShortText(in, v.componentType, sizeof v.componentType);
    readU32(in, v.numberOfParameters);
    readBool(in, v.executesSoftware);
    readU32(in, v.isHardwareModel);
    readShortText(in, v.systemName, sizeof v.systemName);
    readU32(in, v.systemID);
    readText(in, v.systemDescription, sizeof v.systemDescription);
    if (getPeerVersion() >= VEXI_PEER_7_0)
        readBool(in, v.canRunInBackground);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXITargetFeatures_t& v) const
{
    const uint32_t version = getPeerVersion();
    const bool modern = version >= VEXI_PEER_6_0;
    if (modern) {
        writeShortText(out, v.targetName);
        writeShortText(out, v.targetVersion);
    } else {
        writeWholeText(out, v.targetName);
        writeWholeText(out, v.targetVersion);
    }
    writeU32(out, v.nrBreakpointsAvailable);
    writeBool(out, v.fOverlaySupportAvailable);
    writeBool(out, v.fProfilingAvailable);
    if (version == VEXI_PEER_2_0 || version == VEXI_PEER_3_0)
        out.insert(out.end(), 32, 0xFF);
    for (uint32_t count : {v.nrResetLevels, v.nrExecModes, v.nrExceptions, v.nrMemSpaces, v.nrRegisterGroups,
                           v.nrPipeStages, v.nPCRegNum})
        writeU32(out, count);
    if (!modern)
        return;
    writeU16(out, v.handledBreakpoints);
    writeU32(out, v.nrOfHWThreads);
    if (version >= VEXI_PEER_7_0) {
        writeBool(out, v.nExtendedTargetFeaturesRegNumValid);
        writeU32(out, v.nExtendedTargetFeaturesRegNum);
        writeText(out, v.canonicalRegisterDescription);
        writeText(out, v.canonicalMemoryDescription);
        writeBool(out, v.canCompleteMultipleInstructionsPerCycle);
    }
}

void VEXIMarshaller::read(WireReader& in, VEXITargetFeatures_t& v) const
{
    const uint32_t version = getPeerVersion();
    const bool modern = version >= VEXI_PEER_6_0;
    if (modern) {
        readShortText(in, v.targetName, sizeof v.targetName);
        readShortText(in, v.targetVersion, sizeof v.targetVersion);
    } else {
        readWholeText(in, v.targetName, sizeof v.targetName);
        readWholeText(in, v.targetVersion, sizeof v.targetVersion);
    }
    readU32(in, v.nrBreakpointsAvailable);
    readBool(in, v.fOverlaySupportAvailable);
    readBool(in, v.fProfilingAvailable);
    if (version == VEXI_PEER_2_0 || version == VEXI_PEER_3_0)
        in.take(32);
    for (uint32_t* count : {&v.nrResetLevels, &v.nrExecModes, &v.nrExceptions, &v.nrMemSpaces, &v.nrRegisterGroups,
                            &v.nrPipeStages, &v.nPCRegNum})
        readU32(in, *count);
    if (!modern)
        return;
    readU16(in, v.handledBreakpoints);
    readU32(in, v.nrOfHWThreads);
    if (version >= VEXI_PEER_7_0) {
        readBool(in, v.nExtendedTargetFeaturesRegNumValid);
        readU32(in, v.nExtendedTargetFeaturesRegNum);
        readText(in, v.canonicalRegisterDescription, sizeof v.canonicalRegisterDescription);
        readText(in, v.canonicalMemoryDescription, sizeof v.canonicalMemoryDescription);
        readBool(in, v.canCompleteMultipleInstructionsPerCycle);
    }
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIParameterInfo_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.id);
    writeShortText(out, v.name);
    writeU32(out, v.dataType);
    writeText(out, v.description);
    writeU32(out, v.isRunTime);
    writeU64(out, static_cast<uint64_t>(v.minValue));
    writeU64(out, static_cast<uint64_t>(v.maxValue));
    writeU64(out, static_cast<uint64_t>(v.defaultValue));
    writeText(out, v.defaultString);
}

void VEXIMarshaller::read(WireReader& in, VEXIParameterInfo_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.id);
    readShortText(in, v.name, sizeof v.name);
    uint32_t type = v.dataType;
    readU32(in, type);
    v.dataType = static_cast<VEXIParameterType_t>(type);
    readText(in, v.description, sizeof v.description);
    readU32(in, v.isRunTime);
    for (int64_t* value : {&v.minValue, &v.maxValue, &v.defaultValue}) {
        uint64_t word = static_cast<uint64_t>(*value);
        readU64(in, word);
        *value = static_cast<int64_t>(word);
    }
    readText(in, v.defaultString, sizeof v.defaultString);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIParameterValue_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.parameterID);
    writeU32(out, v.dataType);
    writeU64(out, static_cast<uint64_t>(v.intValue));
    writeText(out, v.stringValue);
}

void VEXIMarshaller::read(WireReader& in, VEXIParameterValue_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.parameterID);
    uint32_t type = v.dataType;
    readU32(in, type);
    v.dataType = static_cast<VEXIParameterType_t>(type);
    uint64_t word = static_cast<uint64_t>(v.intValue);
    readU64(in, word);
    v.intValue = static_cast<int64_t>(word);
    readText(in, v.stringValue, sizeof v.stringValue);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIFactoryErrorMessage_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.errorCode);
    writeU32(out, v.erroneousParameterId);
    writeLongText(out, v.message);
    writeU32(out, v.severity);
}

void VEXIMarshaller::read(WireReader& in, VEXIFactoryErrorMessage_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.errorCode);
    readU32(in, v.erroneousParameterId);
    readLongText(in, v.message, sizeof v.message);
    readU32(in, v.severity);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXISimulationInfo_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_7_0)
        return;
    writeU32(out, v.id);
    writeShortText(out, v.name);
    writeText(out, v.description);
}

void VEXIMarshaller::read(WireReader& in, VEXISimulationInfo_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_7_0)
        return;
    readU32(in, v.id);
    readShortText(in, v.name, sizeof v.name);
    readText(in, v.description, sizeof v.description);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIRegisterDetails_t& v) const
{
    writeU32(out, v.type);
    if (v.type == VEXI_REGTYPE_Compound)
        writeU32(out, v.count);
}

void VEXIMarshaller::read(WireReader& in, VEXIRegisterDetails_t& v) const
{
    uint32_t type = v.type;
    readU32(in, type);
    v.type = static_cast<VEXIRegType_t>(type);
    if (v.type == VEXI_REGTYPE_Compound)
        readU32(in, v.count);
}

void VEXIMarshaller::writeSymbols(WireBuffer& out, uint32_t count, const char* const* symbols) const
{
    if (getPeerVersion() <= VEXI_PEER_2_0)
        return;
    if (symbols == nullptr)
        count = 0;
    writeU32(out, count);
    for (uint32_t i = 0; i < count; ++i)
        writeWholeText(out, symbols[i]);
}

void VEXIMarshaller::readSymbols(WireReader& in, uint32_t& count, char**& symbols) const
{
    if (getPeerVersion() <= VEXI_PEER_2_0)
        return;
    uint32_t n = 0;
    readU32(in, n);
    // Every symbol takes at least its NUL: a larger count cannot be in the payload.
    if (in.failed || n > in.remaining()) {
        in.failed = true;
        count = 0;
        symbols = nullptr;
        return;
    }
    char** list = static_cast<char**>(std::calloc(n == 0 ? 1 : n, sizeof(char*)));
    if (list == nullptr) {
        in.failed = true;
        count = 0;
        symbols = nullptr;
        return;
    }
    uint32_t got = 0;
    for (; got < n; ++got) {
        list[got] = readHeapText(in);
        if (list[got] == nullptr)
            break;
    }
    count = got;
    symbols = list;
}

void VEXIMarshaller::freeSymbols(uint32_t count, char** symbols)
{
    if (symbols == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        std::free(symbols[i]);
    std::free(symbols);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIRegisterInfo_t& v) const
{
    const uint32_t version = getPeerVersion();
    writeShortText(out, v.name);
    writeText(out, v.description);
    writeU32(out, v.regNumber);
    writeU32(out, v.bitsWide);
    writeU32(out, v.hasSideEffects);
    write(out, v.details);
    if (version > VEXI_PEER_2_0) {
        writeU32(out, v.display);
        if (v.display == VEXI_REGTYPE_SYMBOL)
            writeSymbols(out, v.numSymbols, reinterpret_cast<const char* const*>(v.symbols));
        if (v.display == VEXI_REGTYPE_FLOAT)
            writeWholeText(out, v.fpFormat);
    }
    if (version >= VEXI_PEER_6_0) {
        writeU32(out, v.lsbOffset);
        writeU32(out, static_cast<uint32_t>(v.dwarfIndex));
        writeBool(out, v.isProfiled);
        writeBool(out, v.isPipeStageField);
        writeU32(out, v.threadID);
        writeU32(out, v.attribute);
    }
    writeU32From(out, VEXI_PEER_7_0, v.canonicalRegisterNumber);
}

void VEXIMarshaller::read(WireReader& in, VEXIRegisterInfo_t& v) const
{
    const uint32_t version = getPeerVersion();
    readShortText(in, v.name, sizeof v.name);
    readText(in, v.description, sizeof v.description);
    readU32(in, v.regNumber);
    readU32(in, v.bitsWide);
    readU32(in, v.hasSideEffects);
    read(in, v.details);
    if (version > VEXI_PEER_2_0) {
        uint32_t display = v.display;
        readU32(in, display);
        v.display = static_cast<VEXIRegDisplay_t>(display);
        if (v.display == VEXI_REGTYPE_SYMBOL) {
            uint32_t count = 0;
            char** symbols = nullptr;
            readSymbols(in, count, symbols);
            v.numSymbols = count;
            v.symbols = reinterpret_cast<const VEXIRegisterSymbol_t*>(symbols);
        }
        // Sent whole from 2.0.1 on; read the same way so that the fields after it stay aligned.
        if (v.display == VEXI_REGTYPE_FLOAT)
            readWholeText(in, v.fpFormat, sizeof v.fpFormat);
    }
    if (version >= VEXI_PEER_6_0) {
        readU32(in, v.lsbOffset);
        uint32_t dwarf = static_cast<uint32_t>(v.dwarfIndex);
        readU32(in, dwarf);
        v.dwarfIndex = static_cast<int32_t>(dwarf);
        readBool(in, v.isProfiled);
        readBool(in, v.isPipeStageField);
        readU32(in, v.threadID);
        uint32_t attribute = v.attribute;
        readU32(in, attribute);
        v.attribute = static_cast<VEXIRegAttribute_t>(attribute);
    }
    readU32From(in, VEXI_PEER_7_0, v.canonicalRegisterNumber);
}

void VEXIMarshaller::freeRegisterSymbols(VEXIRegisterInfo_t& v)
{
    freeSymbols(v.numSymbols, reinterpret_cast<char**>(const_cast<VEXIRegisterSymbol_t*>(v.symbols)));
    v.symbols = nullptr;
    v.numSymbols = 0;
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIRegGroup_t& v) const
{
    writeU32(out, v.groupID);
    writeText(out, v.description);
    writeU32(out, v.numRegsInGroup);
    if (getPeerVersion() > VEXI_PEER_2_0) {
        const size_t bound = shortTextBound();
        const size_t n = boundedLength(v.name, bound);
        writeRaw(out, v.name, n);
        if (n < bound)
            out.push_back(0);
        writeU8(out, v.isPseudoRegister ? 1 : 0);
    }
}

void VEXIMarshaller::read(WireReader& in, VEXIRegGroup_t& v) const
{
    readU32(in, v.groupID);
    readText(in, v.description, sizeof v.description);
    readU32(in, v.numRegsInGroup);
    if (getPeerVersion() > VEXI_PEER_2_0) {
        readShortText(in, v.name, sizeof v.name);
        readBool(in, v.isPseudoRegister);
    }
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIRegValue_t& v) const
{
    const uint32_t version = getPeerVersion();
    writeU32(out, v.regNumber);
    writeRaw(out, v.bytes, sizeof v.bytes);
    if (version >= VEXI_PEER_6_0)
        writeU16(out, v.offset128);
    if (version > VEXI_PEER_2_0)
        writeBool(out, v.isUndefined);
    writeU32From(out, VEXI_PEER_6_0, v.attribute);
}

void VEXIMarshaller::read(WireReader& in, VEXIRegValue_t& v) const
{
    const uint32_t version = getPeerVersion();
    readU32(in, v.regNumber);
    readRaw(in, v.bytes, sizeof v.bytes);
    if (version >= VEXI_PEER_6_0)
        readU16(in, v.offset128);
    if (version > VEXI_PEER_2_0)
        readBool(in, v.isUndefined);
    uint32_t attribute = v.attribute;
    readU32From(in, VEXI_PEER_6_0, attribute);
    v.attribute = static_cast<VEXIRegAttribute_t>(attribute);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIMemSpaceInfo_t& v) const
{
    const uint32_t version = getPeerVersion();
    writeWholeText(out, v.name);
    writeWholeText(out, v.description);
    writeU32(out, v.memSpaceId);
    writeU32(out, v.bitsPerMau);
    writeAddressWord(out, v.maxAddress);
    writeU32(out, v.nrMemBlocks);
    writeU32(out, v.isProgramMemory);
    if (version > VEXI_PEER_2_0) {
        writeU64(out, v.minAddress);
        writeU32(out, v.isVirtualMemory);
        if (version > VEXI_PEER_3_0)
            writeU32(out, v.isCache);
        else
            writeU8(out, static_cast<uint8_t>(v.isCache));
    }
    if (version >= VEXI_PEER_6_0) {
        writeU8(out, v.endianness);
        writeU8(out, v.invariance);
    }
    writeU32From(out, VEXI_PEER_7_0, v.dwarfMemSpaceId);
    writeU32From(out, VEXI_PEER_7_0, v.canonicalMemoryNumber);
}

void VEXIMarshaller::read(WireReader& in, VEXIMemSpaceInfo_t& v) const
{
    const uint32_t version = getPeerVersion();
    readWholeText(in, v.name, sizeof v.name);
    readWholeText(in, v.description, sizeof v.description);
    readU32(in, v.memSpaceId);
    readU32(in, v.bitsPerMau);
    readAddressWord(in, v.maxAddress);
    readU32(in, v.nrMemBlocks);
    readU32(in, v.isProgramMemory);
    if (version > VEXI_PEER_2_0) {
        readU64(in, v.minAddress);
        readU32(in, v.isVirtualMemory);
        if (version > VEXI_PEER_3_0) {
            readU32(in, v.isCache);
        } else {
            uint8_t low = static_cast<uint8_t>(v.isCache);
            readU8(in, low);
            v.isCache = low;
        }
    }
    if (version >= VEXI_PEER_6_0) {
        readU8(in, v.endianness);
        readU8(in, v.invariance);
    }
    readU32From(in, VEXI_PEER_7_0, v.dwarfMemSpaceId);
    readU32From(in, VEXI_PEER_7_0, v.canonicalMemoryNumber);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIMemBlockInfo_t& v) const
{
    writeShortText(out, v.name);
    writeText(out, v.description);
    writeU16(out, v.id);
    writeU16(out, v.parentID);
    writeAddressWord(out, v.startAddr);
    writeAddressWord(out, v.endAddr);
    writeU32(out, v.cyclesToAccess);
    writeU32(out, v.readWrite);
    if (getPeerVersion() >= VEXI_PEER_6_0) {
        for (uint32_t value : v.supportedMultiplesOfMAU)
            writeU32(out, value);
        writeU8(out, v.endianness);
        writeU8(out, v.invariance);
    }
}

void VEXIMarshaller::read(WireReader& in, VEXIMemBlockInfo_t& v) const
{
    readShortText(in, v.name, sizeof v.name);
    readText(in, v.description, sizeof v.description);
    readU16(in, v.id);
    readU16(in, v.parentID);
    readAddressWord(in, v.startAddr);
    readAddressWord(in, v.endAddr);
    readU32(in, v.cyclesToAccess);
    uint32_t rw = v.readWrite;
    readU32(in, rw);
    v.readWrite = static_cast<VEXIMemReadWrite_t>(rw);
    if (getPeerVersion() >= VEXI_PEER_6_0) {
        for (uint32_t& value : v.supportedMultiplesOfMAU)
            readU32(in, value);
        readU8(in, v.endianness);
        readU8(in, v.invariance);
    }
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIExceptionInfo_t& v) const
{
    writeU32(out, v.number);
    writeShortText(out, v.name);
    write(out, v.vector);
}

void VEXIMarshaller::read(WireReader& in, VEXIExceptionInfo_t& v) const
{
    readU32(in, v.number);
    readShortText(in, v.name, sizeof v.name);
    read(in, v.vector);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIExecMode_t& v) const
{
    writeU32(out, v.number);
    writeWholeText(out, v.name);
}

void VEXIMarshaller::read(WireReader& in, VEXIExecMode_t& v) const
{
    readU32(in, v.number);
    readWholeText(in, v.name, sizeof v.name);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIResetLevel_t& v) const
{
    writeU32(out, v.number);
    writeShortText(out, v.name);
}

void VEXIMarshaller::read(WireReader& in, VEXIResetLevel_t& v) const
{
    readU32(in, v.number);
    readShortText(in, v.name, sizeof v.name);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIPipeStageInfo_t& v) const
{
    const bool modern = getPeerVersion() >= VEXI_PEER_6_0;
    if (modern) {
        writeU32(out, v.id);
        writeShortText(out, v.name);
    } else {
        writeWholeText(out, v.name);
    }
    writeU32(out, v.reserved);
    if (modern)
        writeU32(out, v.contentInfoRegisterId);
}

void VEXIMarshaller::read(WireReader& in, VEXIPipeStageInfo_t& v) const
{
    const bool modern = getPeerVersion() >= VEXI_PEER_6_0;
    if (modern) {
        readU32(in, v.id);
        readShortText(in, v.name, sizeof v.name);
    } else {
        readWholeText(in, v.name, sizeof v.name);
    }
    readU32(in, v.reserved);
    if (modern)
        readU32(in, v.contentInfoRegisterId);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIPipeStageField_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.pipeStageId);
    writeU32(out, v.registerId);
}

void VEXIMarshaller::read(WireReader& in, VEXIPipeStageField_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.pipeStageId);
    readU32(in, v.registerId);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXICacheInfo_t& v) const
{
    if (getPeerVersion() <= VEXI_PEER_2_0)
        return;
    writeU16(out, v.cacheLineSize);
    writeU16(out, v.cacheTagBits);
    writeU16(out, v.associativity);
    writeBool(out, v.writeThrough);
}

void VEXIMarshaller::read(WireReader& in, VEXICacheInfo_t& v) const
{
    if (getPeerVersion() <= VEXI_PEER_2_0)
        return;
    readU16(in, v.cacheLineSize);
    readU16(in, v.cacheTagBits);
    readU16(in, v.associativity);
    readBool(in, v.writeThrough);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIProfileSetup_t& v) const
{
    writeU32(out, v.word0);
    writeU32(out, v.word1);
    writeU32(out, v.word2);
    writeAddressWord(out, v.address0);
    writeAddressWord(out, v.address1);
}

void VEXIMarshaller::read(WireReader& in, VEXIProfileSetup_t& v) const
{
    readU32(in, v.word0);
    readU32(in, v.word1);
    readU32(in, v.word2);
    readAddressWord(in, v.address0);
    readAddressWord(in, v.address1);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIProfileRegAccess_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.regNumber);
    writeAddressWord(out, v.value0);
    writeAddressWord(out, v.value1);
}

void VEXIMarshaller::read(WireReader& in, VEXIProfileRegAccess_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.regNumber);
    readAddressWord(in, v.value0);
    readAddressWord(in, v.value1);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIProfileMemAccess_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU64(out, v.address);
    writeAddressWord(out, v.value0);
    writeAddressWord(out, v.value1);
}

void VEXIMarshaller::read(WireReader& in, VEXIProfileMemAccess_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU64(in, v.address);
    readAddressWord(in, v.value0);
    readAddressWord(in, v.value1);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIProfileTraceEntry_t& v) const
{
    writeU32(out, v.kind);
    if (v.kind == VEXI_PROFILE_TRACE_ADDRESS || v.kind == VEXI_PROFILE_TRACE_WORD)
        writeU32(out, v.word);
    if (v.kind == VEXI_PROFILE_TRACE_ADDRESS)
        writeAddressWord(out, v.address);
}

void VEXIMarshaller::read(WireReader& in, VEXIProfileTraceEntry_t& v) const
{
    readU32(in, v.kind);
    if (in.failed)
        return;
    if (v.kind == VEXI_PROFILE_TRACE_ADDRESS || v.kind == VEXI_PROFILE_TRACE_WORD)
        readU32(in, v.word);
    if (v.kind == VEXI_PROFILE_TRACE_ADDRESS)
        readAddressWord(in, v.address);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIInstructionResult_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.instructionNumber);
    writeText(out, v.text0);
    writeText(out, v.text1);
    writeAddressWord(out, v.frequency);
}

void VEXIMarshaller::read(WireReader& in, VEXIInstructionResult_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.instructionNumber);
    readText(in, v.text0, sizeof v.text0);
    readText(in, v.text1, sizeof v.text1);
    readAddressWord(in, v.frequency);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIChannelInfo_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.id);
    writeShortText(out, v.name);
    writeU8(out, v.flag0);
    writeU8(out, v.flag1);
}

void VEXIMarshaller::read(WireReader& in, VEXIChannelInfo_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.id);
    readShortText(in, v.name, sizeof v.name);
    readU8(in, v.flag0);
    readU8(in, v.flag1);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXIAddressWordsRecord_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.word0);
    writeAddressWord(out, v.address);
    writeU32(out, v.word1);
    writeU32(out, v.word2);
    writeU32From(out, VEXI_PEER_7_0, v.word3);
}

void VEXIMarshaller::read(WireReader& in, VEXIAddressWordsRecord_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.word0);
    readAddressWord(in, v.address);
    readU32(in, v.word1);
    readU32(in, v.word2);
    readU32From(in, VEXI_PEER_7_0, v.word3);
}

void VEXIMarshaller::write(WireBuffer& out, const VEXINamedWordsRecord_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    writeU32(out, v.word0);
    writeShortText(out, v.name);
    writeU32(out, v.word1);
}

void VEXIMarshaller::read(WireReader& in, VEXINamedWordsRecord_t& v) const
{
    if (getPeerVersion() < VEXI_PEER_6_0)
        return;
    readU32(in, v.word0);
    readShortText(in, v.name, sizeof v.name);
    readU32(in, v.word1);
}

void VEXIMarshaller::readU32Pair(WireReader& in, uint32_t& first, uint32_t& second)
{
    readU32(in, first);
    readU32(in, second);
}

} // namespace eslapi
