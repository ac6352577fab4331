#pragma once

#include "debug/VEXIRecords.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace VEXI2Logger {

// What the writer asks of the host; replaced in tests to make the output repeatable.
class VEXILogHost {
public:
    virtual ~VEXILogHost() = default;
    // System time in 100 ns units.
    virtual uint64_t now();
    virtual uint32_t processId();
    virtual uint32_t threadId();
    // False when the host has no name to give.
    virtual bool hostName(std::string& name);
    // "%Y-%m-%d %H:%M:%S" of the local time.
    virtual std::string localTime();

    static VEXILogHost& standard();
};

using VEXIIdNameTable = std::map<int32_t, std::string>;
using VEXICacheInfoTable = std::map<int32_t, eslapi::VEXICacheInfo_t>;

// Writes the XML call log: header, call elements, provisional ends that keep the file well formed after
// every record, comments marking overlapping calls, and the typed values inside call elements.
class VEXILoggerXmlGenBase {
public:
    VEXILoggerXmlGenBase(std::string logName, std::string version);
    virtual ~VEXILoggerXmlGenBase();
    VEXILoggerXmlGenBase(const VEXILoggerXmlGenBase&) = delete;
    VEXILoggerXmlGenBase& operator=(const VEXILoggerXmlGenBase&) = delete;

    // Must be set before open; not owned.
    void setHost(VEXILogHost* host) { host_ = host; }

    virtual void setRewind(bool on);
    virtual void open();
    virtual void close();
    virtual void writeTail(bool root, std::string name);
    virtual void startCall(std::string name);
    virtual std::string resumeCall(uint32_t callNumber, std::string name);
    virtual void writeTime(std::string name, bool asElement);
    virtual void writeTag(std::string name, bool opening, bool lineEnd);
    virtual void beginCall(std::string name);
    virtual void endTag(std::string name);
    virtual void indent(bool opening);
    virtual void writeNull(std::string name);
    virtual void writePointer(std::string name, uint64_t value);
    virtual void nextCallNumber();
    virtual uint32_t callNumber();

    void writeComment(std::string text);
    static std::string escapeChar(unsigned char byte);
    static std::string escapeText(const std::string& text);
    static std::string sanitise(const std::string& name);
    uint64_t filePosition() const { return filePos_ + out_.size(); }
    uint64_t tailPosition() const { return tailPos_; }
    void seekToTail();
    void rememberTail();
    const std::string& fileName() const { return fileName_; }

    // Scalars and simple values.
    void writeUnsigned(std::string name, uint64_t value);
    void writeUnsignedPtr(std::string name, const uint32_t* value);
    void writeUnsignedPtr(std::string name, const uint64_t* value);
    void writeHex(std::string name, uint64_t value, unsigned digits);
    void writeHexPtr(std::string name, const uint64_t* value, unsigned digits);
    void writeBool(std::string name, uint8_t value);
    void writeBoolPtr(std::string name, const uint8_t* value);
    void writeBoolPtr(std::string name, const bool* value);
    void writeBits5(std::string name, uint32_t value);
    void writeBits5Ptr(std::string name, const uint32_t* value);
    void writeChar(std::string name, char value);
    void writeCharPtr(std::string name, const char* value);
    void writeString(std::string name, const std::string& text);
    void writeCString(std::string name, const char* text);
    // At most `limit` bytes: a text that fills its field has no terminator.
    void writeCString(std::string name, const char* text, size_t limit);
    void writeStringPtr(std::string name, const std::string* text);
    void writeValue128(std::string name, const uint8_t (&bytes)[16]);
    void writeEndianness(std::string name, uint8_t value);
    void writeStatus(std::string name, uint32_t value);
    void writeBptConfigure(std::string name, uint32_t value);
    void writeBptType(std::string name, uint32_t value);
    void writeBptConditionOperator(std::string name, uint32_t value);
    void writeExceptionAction(std::string name, uint32_t value);
    void writeExecMode(std::string name, uint32_t value);
    void writeExecModePtr(std::string name, const uint32_t* value);
    void writeFactoryErrorCode(std::string name, uint32_t value);
    void writeFactorySeverity(std::string name, uint32_t value);
    void writeMemReadWrite(std::string name, uint32_t value);
    void writeRegAccessAttribute(std::string name, uint32_t value);
    void writeRegType(std::string name, uint32_t value);
    void writeRegDisplay(std::string name, uint32_t value);
    void writeParamDataType(std::string name, uint32_t value);
    void writeTriggerType(std::string name, uint32_t value);
    void writeBptFeatures(std::string name, uint32_t value);
    void writeRegFloatFormat(std::string name, uint32_t value);

    // Arrays.
    void writeBoolArray(std::string name, const bool* values, uint32_t count);
    void writeCharArray(std::string name, const char* values, uint32_t count);
    void writeStringArray(std::string name, const char* const* texts, uint32_t count);
    void writeUnsigned32Array(std::string name, const uint32_t* values, uint32_t count, bool hex);
    void writeUnsigned64Array(std::string name, const uint64_t* values, uint32_t count, bool hex);
    void writeUnsigned8Array(std::string name, const uint8_t* values, uint32_t count, bool hex);
    void writeOverlayIdArray(std::string name, const uint32_t* values, uint32_t count);
    void writeBptDescriptionArray(std::string name, const eslapi::VEXIBptDescription_t* items, uint32_t count);
    void writeExceptionInfoArray(std::string name, const eslapi::VEXIExceptionInfo_t* items, uint32_t count);
    void writeExecModeInfoArray(std::string name, const eslapi::VEXIExecModeInfo_t* items, uint32_t count);
    void writeResetLevelArray(std::string name, const eslapi::VEXIResetLevelInfo_t* items, uint32_t count);
    void writePipeStageInfoArray(std::string name, const eslapi::VEXIPipeStageInfo_t* items, uint32_t count);
    void writePipeStageFieldArray(std::string name, const eslapi::VEXIPipeStageField_t* items, uint32_t count);
    void writeMemSpaceInfoArray(std::string name, const eslapi::VEXIMemSpaceInfo_t* items, uint32_t count);
    void writeMemBlockInfoArray(std::string name, const eslapi::VEXIMemBlockInfo_t* items, uint32_t count);
    void writeRegGroupInfoArray(std::string name, const eslapi::VEXIRegGroupInfo_t* items, uint32_t count);
    void writeRegInfoArray(std::string name, const eslapi::VEXIRegInfo_t* items, uint32_t count);
    void writeRegValueArray(std::string name, const eslapi::VEXIRegValue_t* items, uint32_t count);
    void writeParameterInfoArray(std::string name, const eslapi::VEXIParameterInfo_t* items, uint32_t count);
    void writeParameterValueArray(std::string name, const eslapi::VEXIParameterValue_t* items, uint32_t count);
    // Up to and including the item whose parameterID is 0xFFFFFFFF, never more than `limit` items.
    void writeParameterValueList(std::string name, const eslapi::VEXIParameterValue_t* items, uint32_t limit);
    void writeSimulationFactoryInfoArray(std::string name, const eslapi::VEXISimulationInfo_t* items,
                                         const uint32_t* count);
    void writeSimulationFactoryArray(std::string name, const void* const* factories, const uint32_t* count);
    void writeTargetInfoArray(std::string name, const eslapi::VEXITargetInfo_t* items, const uint32_t* count);

    // Records.
    void writeLocation(std::string name, const eslapi::VEXILocation_t& location);
    void writeAddress(std::string name, const eslapi::VEXIAddress_t& address);
    void writeBptCondition(std::string name, const eslapi::VEXIBptCondition_t& condition);
    void writeBptRequest(std::string name, const eslapi::VEXIBptRequest_t* request);
    void writeBptDescription(std::string name, const eslapi::VEXIBptDescription_t& description);
    void writeCacheInfo(std::string name, const eslapi::VEXICacheInfo_t* info);
    void writeExceptionInfo(std::string name, const eslapi::VEXIExceptionInfo_t& info);
    void writeExecModeInfo(std::string name, const eslapi::VEXIExecModeInfo_t& info);
    void writeExecModeInfoPtr(std::string name, const eslapi::VEXIExecModeInfo_t* info);
    void writeResetLevel(std::string name, const eslapi::VEXIResetLevelInfo_t& level);
    void writeFactoryError(std::string name, const eslapi::VEXIFactoryErrorMessage_t& error);
    void writeFactoryErrorPtr(std::string name, const eslapi::VEXIFactoryErrorMessage_t* error);
    void writeSimulationFactoryInfo(std::string name, const eslapi::VEXISimulationInfo_t& info);
    void writePipeStageInfo(std::string name, const eslapi::VEXIPipeStageInfo_t& info);
    void writePipeStageField(std::string name, const eslapi::VEXIPipeStageField_t& field);
    void writeMemSpaceInfo(std::string name, const eslapi::VEXIMemSpaceInfo_t& info);
    void writeMemBlockInfo(std::string name, const eslapi::VEXIMemBlockInfo_t& info);
    void writeRegDetails(std::string name, const eslapi::VEXIRegDetails_t& details);
    void writeRegSymbols(std::string name, uint32_t numSymbols, const void* symbols);
    void writeRegValue(std::string name, const eslapi::VEXIRegValue_t& value);
    void writeRegGroupInfo(std::string name, const eslapi::VEXIRegGroupInfo_t& info);
    void writeRegInfo(std::string name, const eslapi::VEXIRegInfo_t& info);
    void writeParameterInfo(std::string name, const eslapi::VEXIParameterInfo_t& info);
    void writeParameterInfoPtr(std::string name, const eslapi::VEXIParameterInfo_t* info);
    void writeParameterValue(std::string name, const eslapi::VEXIParameterValue_t& value);
    void writeTargetFeatures(std::string name, const eslapi::VEXITargetFeatures_t* features);
    void writeTargetInfo(std::string name, const eslapi::VEXITargetInfo_t& info, bool single = false);
    void writeTargetInfoPtr(std::string name, const eslapi::VEXITargetInfo_t* info);

    // The text a value writer would put between the tags.
    static std::string enumText(const char* const* names, size_t count, const char* invalid, uint32_t value);
    static std::string bitSetText(const char* prefix, const char* const* words, unsigned known, uint32_t value);
    static std::string value128Text(const uint8_t (&bytes)[16]);
    static std::string hexText(uint64_t value, unsigned digits);
    static std::string fieldText(const char* text, size_t limit);
    std::string statusText(uint32_t value) const;

protected:
    void put(const std::string& text) { put(text.data(), text.size()); }
    void put(const char* text, size_t size);
    void putDecimal(uint64_t value);
    void scalar(const std::string& name, const std::string& text);
    void begin(const std::string& name) { writeTag(name, true, true); }
    void end(const std::string& name) { writeTag(name, false, true); }
    std::string timeText();
    void flushFile();
    void seekTo(uint64_t position);
    void rawComment(const std::string& text);
    const std::string& rootName() const { return rootName_; }
    std::string tailRoot() const;

    // Name tables of the call logger; only the run-time writer sets them.
    const VEXIIdNameTable* memSpaceNames_ = nullptr;
    const VEXIIdNameTable* registerNames_ = nullptr;
    const VEXICacheInfoTable* cacheInfos_ = nullptr;

    uint32_t depth_ = 0;
    VEXILogHost* host_;

private:
    void flushBuffer();

    std::string logName_;
    std::string version_;
    std::string tailText_;
    std::string rootName_;
    std::string fileName_;
    int fd_ = -1;
    bool failed_ = false;
    std::string out_;
    uint64_t filePos_ = 0;
    uint64_t fileEnd_ = 0;
    bool rewind_ = true;
    uint64_t tailPos_ = 0;
    uint32_t callNumber_ = 0;
    std::string openCallName_;
    bool callOpen_ = false;
    uint64_t startTime_ = 0;
    std::string factoryErrors_[14];
};

// The run-time writer: call elements carry the calling thread and an optional disassembler address.
class VEXILoggerXmlGenRunBase : public VEXILoggerXmlGenBase {
public:
    VEXILoggerXmlGenRunBase(std::string logName, std::string version);
    ~VEXILoggerXmlGenRunBase() override;

    void setTables(const VEXIIdNameTable* memSpaceNames, const VEXIIdNameTable* registerNames,
                   const VEXICacheInfoTable* cacheInfos);

    void beginCall(std::string name) override;
    virtual void beginCall(std::string name, uint64_t address);
    virtual uint32_t startCallRun(std::string name);
};

class VEXI2LoggerXmlGenRun : public VEXILoggerXmlGenRunBase {
public:
    explicit VEXI2LoggerXmlGenRun(std::string logName);
    ~VEXI2LoggerXmlGenRun() override;
};

class VEXI2LoggerXmlGenConnect : public VEXILoggerXmlGenBase {
public:
    explicit VEXI2LoggerXmlGenConnect(std::string logName);
    ~VEXI2LoggerXmlGenConnect() override;
};

} // namespace VEXI2Logger
