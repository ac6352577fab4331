#pragma once

#include "debug/VEXIRecords.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eslapi {

// Protocol versions: major << 16 | minor.
enum : uint32_t {
    VEXI_PEER_2_0 = 0x20000,
    VEXI_PEER_3_0 = 0x30000,
    VEXI_PEER_6_0 = 0x60000,
    VEXI_PEER_7_0 = 0x70000,
};

using WireBuffer = std::vector<uint8_t>;

// A read position inside one received payload. A read that would pass the end reads nothing,
// marks the reader failed and leaves every later read failing too.
struct WireReader {
    WireReader(const uint8_t* data, size_t length) : pos(data), end(data + length) {}
    size_t remaining() const { return failed ? 0 : static_cast<size_t>(end - pos); }
    // The next n bytes, or null (and failed) when fewer are left.
    const uint8_t* take(size_t n);

    const uint8_t* pos;
    const uint8_t* end;
    bool failed = false;
};

// Encodes and decodes the values of the debug-interface wire protocol for one peer version. Cheap to
// make: one per channel version at hand. The version may change while another thread marshals at it.
class VEXIMarshaller {
public:
    VEXIMarshaller();
    explicit VEXIMarshaller(uint32_t peerVersion) : peerVersion_(peerVersion) {}

    uint32_t getPeerVersion() const { return peerVersion_.load(); }
    void setPeerVersion(uint32_t version);
    // 64 below 7.0, else 1024.
    uint32_t shortTextBound() const { return getPeerVersion() < VEXI_PEER_7_0 ? 64 : 1024; }
    bool fourByteAddresses() const { return getPeerVersion() == VEXI_PEER_2_0; }

    // Scalars, little-endian.
    static void writeU8(WireBuffer& out, uint8_t value) { out.push_back(value); }
    static void writeBool(WireBuffer& out, bool value) { out.push_back(value ? 1 : 0); }
    static void writeU16(WireBuffer& out, uint16_t value);
    static void writeU32(WireBuffer& out, uint32_t value);
    static void writeU64(WireBuffer& out, uint64_t value);
    static void writeRaw(WireBuffer& out, const void* data, size_t length);
    static void readU8(WireReader& in, uint8_t& value);
    static void readBool(WireReader& in, bool& value);
    static void readU16(WireReader& in, uint16_t& value);
    static void readU32(WireReader& in, uint32_t& value);
    static void readU64(WireReader& in, uint64_t& value);
    static void readRaw(WireReader& in, void* data, size_t length);

    // 4 bytes (the low half; a reader keeps the destination's high half) at 2.0, else 8.
    void writeAddressWord(WireBuffer& out, uint64_t value) const;
    void readAddressWord(WireReader& in, uint64_t& value) const;
    template <class T> void readAddressWord(WireReader& in, T& value) const
    {
        uint64_t word = static_cast<uint64_t>(value);
        readAddressWord(in, word);
        value = static_cast<T>(word);
    }

    // Present only from the gate version on; otherwise nothing moves and the value stays.
    void writeU32From(WireBuffer& out, uint32_t gate, uint32_t value) const;
    void readU32From(WireReader& in, uint32_t gate, uint32_t& value) const;
    void writeShortTextFrom(WireBuffer& out, uint32_t gate, const char* text) const;
    void readShortTextFrom(WireReader& in, uint32_t gate, char* field, size_t fieldSize) const;

    // Texts. Every reader leaves a NUL-terminated text inside its field.
    void writeShortText(WireBuffer& out, const char* text) const;
    void readShortText(WireReader& in, char* field, size_t fieldSize) const;
    static void writeText(WireBuffer& out, const char* text) { writeBoundedText(out, text, 1024); }
    static void readText(WireReader& in, char* field, size_t fieldSize);
    static void writeLongText(WireBuffer& out, const char* text) { writeBoundedText(out, text, 16384); }
    static void readLongText(WireReader& in, char* field, size_t fieldSize);
    static void writeWholeText(WireBuffer& out, const char* text);
    // A text sent whole: consumed through its NUL, at most fieldSize - 1 characters kept.
    static void readWholeText(WireReader& in, char* field, size_t fieldSize);
    static void writeBoundedText(WireBuffer& out, const char* text, size_t bound);
    static void readBoundedText(WireReader& in, char* field, size_t fieldSize, size_t bound);
    static void writeCountedText(WireBuffer& out, const std::string& text);
    static void readCountedText(WireReader& in, std::string& text);
    // A whole text into a new malloc'ed copy of at most 1000 characters; null on failure.
    static char* readHeapText(WireReader& in);

    // Records, laid out for the current peer version. Readers store only what the wire carries.
    void write(WireBuffer& out, const VEXIAddrComplete_t& value) const;
    void read(WireReader& in, VEXIAddrComplete_t& value) const;
    void write(WireBuffer& out, const VEXILocation_t& value) const;
    void read(WireReader& in, VEXILocation_t& value) const;
    void write(WireBuffer& out, const VEXIBptRequest_t& value) const;
    void read(WireReader& in, VEXIBptRequest_t& value) const;
    void write(WireBuffer& out, const VEXIBptDescription_t& value) const;
    void read(WireReader& in, VEXIBptDescription_t& value) const;
    void write(WireBuffer& out, const VEXITargetInfo_t& value) const;
    void read(WireReader& in, VEXITargetInfo_t& value) const;
    void write(WireBuffer& out, const VEXITargetFeatures_t& value) const;
    void read(WireReader& in, VEXITargetFeatures_t& value) const;
    void write(WireBuffer& out, const VEXIParameterInfo_t& value) const;
    void read(WireReader& in, VEXIParameterInfo_t& value) const;
    void write(WireBuffer& out, const VEXIParameterValue_t& value) const;
    void read(WireReader& in, VEXIParameterValue_t& value) const;
    void write(WireBuffer& out, const VEXIFactoryErrorMessage_t& value) const;
    void read(WireReader& in, VEXIFactoryErrorMessage_t& value) const;
    void write(WireBuffer& out, const VEXISimulationInfo_t& value) const;
    void read(WireReader& in, VEXISimulationInfo_t& value) const;
    void write(WireBuffer& out, const VEXIRegisterDetails_t& value) const;
    void read(WireReader& in, VEXIRegisterDetails_t& value) const;
    // The symbol list of a register: from 2.0.1 a count and that many whole texts.
    void writeSymbols(WireBuffer& out, uint32_t count, const char* const* symbols) const;
    // Allocates the array and one copy per symbol; release them with freeSymbols.
    void readSymbols(WireReader& in, uint32_t& count, char**& symbols) const;
    static void freeSymbols(uint32_t count, char** symbols);
    void write(WireBuffer& out, const VEXIRegisterInfo_t& value) const;
    // Symbols read here belong to the record: release them with freeRegisterSymbols.
    void read(WireReader& in, VEXIRegisterInfo_t& value) const;
    static void freeRegisterSymbols(VEXIRegisterInfo_t& value);
    void write(WireBuffer& out, const VEXIRegGroup_t& value) const;
    void read(WireReader& in, VEXIRegGroup_t& value) const;
    void write(WireBuffer& out, const VEXIRegValue_t& value) const;
    void read(WireReader& in, VEXIRegValue_t& value) const;
    void write(WireBuffer& out, const VEXIMemSpaceInfo_t& value) const;
    void read(WireReader& in, VEXIMemSpaceInfo_t& value) const;
    void write(WireBuffer& out, const VEXIMemBlockInfo_t& value) const;
    void read(WireReader& in, VEXIMemBlockInfo_t& value) const;
    void write(WireBuffer& out, const VEXIExceptionInfo_t& value) const;
    void read(WireReader& in, VEXIExceptionInfo_t& value) const;
    void write(WireBuffer& out, const VEXIExecMode_t& value) const;
    void read(WireReader& in, VEXIExecMode_t& value) const;
    void write(WireBuffer& out, const VEXIResetLevel_t& value) const;
    void read(WireReader& in, VEXIResetLevel_t& value) const;
    void write(WireBuffer& out, const VEXIPipeStageInfo_t& value) const;
    void read(WireReader& in, VEXIPipeStageInfo_t& value) const;
    void write(WireBuffer& out, const VEXIPipeStageField_t& value) const;
    void read(WireReader& in, VEXIPipeStageField_t& value) const;
    void write(WireBuffer& out, const VEXICacheInfo_t& value) const;
    void read(WireReader& in, VEXICacheInfo_t& value) const;
    void write(WireBuffer& out, const VEXIProfileSetup_t& value) const;
    void read(WireReader& in, VEXIProfileSetup_t& value) const;
    void write(WireBuffer& out, const VEXIProfileRegAccess_t& value) const;
    void read(WireReader& in, VEXIProfileRegAccess_t& value) const;
    void write(WireBuffer& out, const VEXIProfileMemAccess_t& value) const;
    void read(WireReader& in, VEXIProfileMemAccess_t& value) const;
    void write(WireBuffer& out, const VEXIProfileTraceEntry_t& value) const;
    void read(WireReader& in, VEXIProfileTraceEntry_t& value) const;
    void write(WireBuffer& out, const VEXIInstructionResult_t& value) const;
    void read(WireReader& in, VEXIInstructionResult_t& value) const;
    void write(WireBuffer& out, const VEXIChannelInfo_t& value) const;
    void read(WireReader& in, VEXIChannelInfo_t& value) const;
    void write(WireBuffer& out, const VEXIAddressWordsRecord_t& value) const;
    void read(WireReader& in, VEXIAddressWordsRecord_t& value) const;
    void write(WireBuffer& out, const VEXINamedWordsRecord_t& value) const;
    void read(WireReader& in, VEXINamedWordsRecord_t& value) const;
    // Two words for every peer; there is no writer of its own.
    static void readU32Pair(WireReader& in, uint32_t& first, uint32_t& second);

private:
    std::atomic<uint32_t> peerVersion_{VEXI_PEER_2_0};
};

} // namespace eslapi
