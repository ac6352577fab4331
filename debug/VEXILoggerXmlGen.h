/*
 * Declares an XML log writer, the host interface it takes time, ids and names from, and its
 * concrete variants. A log begins with open() and ends with close(). In between, a call goes
 * through startCall(), nextCallNumber() and beginCall(), which startCallRun() bundles for the
 * run-time variant, then through the typed write methods, and resumeCall() picks it up again when
 * it returns. Output gathers in one buffer, and the position, depth and tail members say where the
 * file stands, so each step builds on the ones before. The writer has no lock of its own;
 * concurrent callers have to take turns.
 */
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
    // Asked once per open(); it becomes part of both the file name and the root element's name,
    // which keeps logs of different processes apart.
    virtual uint32_t processId();
    // Asked while the run-time writer begins a call element, so it has to give the id of the
    // thread making that call.
    virtual uint32_t threadId();
    // False when the host has no name to give.
    virtual bool hostName(std::string& name);
    // "%Y-%m-%d %H:%M:%S" of the local time.
    virtual std::string localTime();

    // The host a writer uses until setHost() names another.
    static VEXILogHost& standard();
};

using VEXIIdNameTable = std::map<int32_t, std::string>;
using VEXICacheInfoTable = std::map<int32_t, eslapi::VEXICacheInfo_t>;

// Writes the XML call log: header, call elements, provisional ends that keep the file well formed after
// every record, comments marking overlapping calls, and the typed values inside call elements.
class VEXILoggerXmlGenBase {
public:
    // Creates no file: the names are only stored, and the file name is worked out in open().
    VEXILoggerXmlGenBase(std::string logName, std::string version);
    virtual ~VEXILoggerXmlGenBase();
    // The object owns its file descriptor. A copy would close the same one a second time, and its
    // offsets would drift from the file.
    VEXILoggerXmlGenBase(const VEXILoggerXmlGenBase&) = delete;
    VEXILoggerXmlGenBase& operator=(const VEXILoggerXmlGenBase&) = delete;

    // Must be set before open; not owned.
    void setHost(VEXILogHost* host) { host_ = host; }

    // Decide this before open(), which already writes the first tail under the current setting; a
    // later change leaves tail text and position out of step with it. When off, tails are empty,
    // nothing is overwritten and the file only grows.
    virtual void setRewind(bool on);
    // Resets the call number and the depth, so the first call gets number 1 once nextCallNumber()
    // has run. A failure is reported on stderr, not to the caller.
    virtual void open();
    // Leaves no descriptor behind, so open() can start a new file afterwards.
    virtual void close();
    // If root is true the tail is the root's end tag and name is ignored; otherwise it is the end
    // tag for name, indented by four spaces. The buffer is flushed in either case, even when
    // rewinding is off and the tail is empty.
    virtual void writeTail(bool root, std::string name);
    // Only makes room for the call: it settles one that is still open and records the new name.
    // The element itself comes from beginCall(), after nextCallNumber().
    virtual void startCall(const std::string& name);
    // Pass the number the call was begun with. The element stays open after the return time, so
    // results can follow and the caller has to close it. The name comes back unchanged.
    virtual std::string resumeCall(uint32_t callNumber, std::string name);
    // As an element it fills a line of its own. As an attribute it needs a start tag that is still
    // open, and the caller ends that tag afterwards.
    virtual void writeTime(const std::string& name, bool asElement);
    // Opening raises the depth by one and closing lowers it, stopping at 0, so the calls have to
    // pair up for the indentation to hold.
    virtual void writeTag(const std::string& name, bool opening, bool lineEnd);
    virtual void beginCall(const std::string& name);
    // Closes an element like writeTag(), but without indentation, so it suits an end tag that
    // follows text on the same line.
    virtual void endTag(const std::string& name);
    virtual void indent(bool opening);
    virtual void writeNull(const std::string& name);
    virtual void writePointer(const std::string& name, uint64_t value);
    // Belongs between startCall() and beginCall(). The counter has 32 bits and goes from
    // 4294967295 back to 0.
    virtual void nextCallNumber();
    virtual uint32_t callNumber();

    // Works between calls and inside one: with rewinding on, whichever tail is in place, the
    // root's or a call's, is written again after the comment.
    void writeComment(std::string text);
    static std::string escapeChar(unsigned char byte);
    static std::string escapeText(const std::string& text);
    static std::string sanitise(const std::string& name);
    // Where the next byte will land. Buffered bytes count although they are not in the file yet:
    // with filePos_ at 480 and 12 bytes waiting it gives 492.
    uint64_t filePosition() const { return filePos_ + out_.size(); }
    uint64_t tailPosition() const { return tailPos_; }
    // The next bytes overwrite the provisional end, so a new tail has to follow the record that is
    // written from here.
    void seekToTail();
    void rememberTail();
    const std::string& fileName() const { return fileName_; }

    // Scalars and simple values.
    void writeUnsigned(const std::string& name, uint64_t value);
    // A bare nullptr cannot choose between this and the 64-bit overload; pass a typed pointer. The
    // same goes for the two forms of writeBoolPtr().
    void writeUnsignedPtr(const std::string& name, const uint32_t* value);
    void writeUnsignedPtr(const std::string& name, const uint64_t* value);
    void writeHex(const std::string& name, uint64_t value, unsigned digits);
    void writeHexPtr(const std::string& name, const uint64_t* value, unsigned digits);
    void writeBool(const std::string& name, uint8_t value);
    void writeBoolPtr(const std::string& name, const uint8_t* value);
    void writeBoolPtr(const std::string& name, const bool* value);
    void writeBits5(const std::string& name, uint32_t value);
    void writeBits5Ptr(const std::string& name, const uint32_t* value);
    void writeChar(const std::string& name, char value);
    void writeCharPtr(const std::string& name, const char* value);
    void writeString(const std::string& name, const std::string& text);
    void writeCString(const std::string& name, const char* text);
    // At most `limit` bytes: a text that fills its field has no terminator.
    void writeCString(const std::string& name, const char* text, size_t limit);
    void writeStringPtr(const std::string& name, const std::string* text);
    // The parameter is a reference to exactly 16 bytes, so an array of another size or a plain
    // pointer does not compile.
    void writeValue128(const std::string& name, const uint8_t (&bytes)[16]);
    void writeEndianness(const std::string& name, uint8_t value);
    void writeStatus(const std::string& name, uint32_t value);
    void writeBptConfigure(const std::string& name, uint32_t value);
    void writeBptType(const std::string& name, uint32_t value);
    void writeBptConditionOperator(const std::string& name, uint32_t value);
    void writeExceptionAction(const std::string& name, uint32_t value);
    void writeExecMode(const std::string& name, uint32_t value);
    void writeExecModePtr(const std::string& name, const uint32_t* value);
    void writeFactoryErrorCode(const std::string& name, uint32_t value);
    void writeFactorySeverity(const std::string& name, uint32_t value);
    void writeMemReadWrite(const std::string& name, uint32_t value);
    void writeRegAccessAttribute(const std::string& name, uint32_t value);
    void writeRegType(const std::string& name, uint32_t value);
    void writeRegDisplay(const std::string& name, uint32_t value);
    void writeParamDataType(const std::string& name, uint32_t value);
    void writeTriggerType(const std::string& name, uint32_t value);
    void writeBptFeatures(const std::string& name, uint32_t value);
    void writeRegFloatFormat(const std::string& name, uint32_t value);

    // Arrays.
    void writeBoolArray(const std::string& name, const bool* values, uint32_t count);
    void writeCharArray(const std::string& name, const char* values, uint32_t count);
    void writeStringArray(const std::string& name, const char* const* texts, uint32_t count);
    void writeUnsigned32Array(const std::string& name, const uint32_t* values, uint32_t count, bool hex);
    void writeUnsigned64Array(const std::string& name, const uint64_t* values, uint32_t count, bool hex);
    void writeUnsigned8Array(const std::string& name, const uint8_t* values, uint32_t count, bool hex);
    void writeOverlayIdArray(const std::string& name, const uint32_t* values, uint32_t count);
    void writeBptDescriptionArray(const std::string& name, const eslapi::VEXIBptDescription_t* items, uint32_t count);
    void writeExceptionInfoArray(const std::string& name, const eslapi::VEXIExceptionInfo_t* items, uint32_t count);
    void writeExecModeInfoArray(const std::string& name, const eslapi::VEXIExecModeInfo_t* items, uint32_t count);
    void writeResetLevelArray(const std::string& name, const eslapi::VEXIResetLevelInfo_t* items, uint32_t count);
    void writePipeStageInfoArray(const std::string& name, const eslapi::VEXIPipeStageInfo_t* items, uint32_t count);
    void writePipeStageFieldArray(const std::string& name, const eslapi::VEXIPipeStageField_t* items, uint32_t count);
    void writeMemSpaceInfoArray(const std::string& name, const eslapi::VEXIMemSpaceInfo_t* items, uint32_t count);
    void writeMemBlockInfoArray(const std::string& name, const eslapi::VEXIMemBlockInfo_t* items, uint32_t count);
    void writeRegGroupInfoArray(const std::string& name, const eslapi::VEXIRegGroupInfo_t* items, uint32_t count);
    void writeRegInfoArray(const std::string& name, const eslapi::VEXIRegInfo_t* items, uint32_t count);
    void writeRegValueArray(const std::string& name, const eslapi::VEXIRegValue_t* items, uint32_t count);
    void writeParameterInfoArray(const std::string& name, const eslapi::VEXIParameterInfo_t* items, uint32_t count);
    void writeParameterValueArray(const std::string& name, const eslapi::VEXIParameterValue_t* items, uint32_t count);
    // Up to and including the item whose parameterID is 0xFFFFFFFF, never more than `limit` items.
    void writeParameterValueList(const std::string& name, const eslapi::VEXIParameterValue_t* items, uint32_t limit);
    void writeSimulationFactoryInfoArray(const std::string& name, const eslapi::VEXISimulationInfo_t* items,
                                         const uint32_t* count);
    void writeSimulationFactoryArray(const std::string& name, const void* const* factories, const uint32_t* count);
    void writeTargetInfoArray(const std::string& name, const eslapi::VEXITargetInfo_t* items, const uint32_t* count);

    // Records.
    void writeLocation(const std::string& name, const eslapi::VEXILocation_t& location);
    void writeAddress(const std::string& name, const eslapi::VEXIAddress_t& address);
    void writeBptCondition(const std::string& name, const eslapi::VEXIBptCondition_t& condition);
    void writeBptRequest(const std::string& name, const eslapi::VEXIBptRequest_t* request);
    void writeBptDescription(const std::string& name, const eslapi::VEXIBptDescription_t& description);
    void writeCacheInfo(const std::string& name, const eslapi::VEXICacheInfo_t* info);
    void writeExceptionInfo(const std::string& name, const eslapi::VEXIExceptionInfo_t& info);
    void writeExecModeInfo(const std::string& name, const eslapi::VEXIExecModeInfo_t& info);
    void writeExecModeInfoPtr(const std::string& name, const eslapi::VEXIExecModeInfo_t* info);
    void writeResetLevel(const std::string& name, const eslapi::VEXIResetLevelInfo_t& level);
    void writeFactoryError(const std::string& name, const eslapi::VEXIFactoryErrorMessage_t& error);
    void writeFactoryErrorPtr(const std::string& name, const eslapi::VEXIFactoryErrorMessage_t* error);
    void writeSimulationFactoryInfo(const std::string& name, const eslapi::VEXISimulationInfo_t& info);
    void writePipeStageInfo(const std::string& name, const eslapi::VEXIPipeStageInfo_t& info);
    void writePipeStageField(const std::string& name, const eslapi::VEXIPipeStageField_t& field);
    void writeMemSpaceInfo(const std::string& name, const eslapi::VEXIMemSpaceInfo_t& info);
    void writeMemBlockInfo(const std::string& name, const eslapi::VEXIMemBlockInfo_t& info);
    void writeRegDetails(const std::string& name, const eslapi::VEXIRegDetails_t& details);
    void writeRegSymbols(const std::string& name, uint32_t numSymbols, const void* symbols);
    void writeRegValue(const std::string& name, const eslapi::VEXIRegValue_t& value);
    void writeRegGroupInfo(const std::string& name, const eslapi::VEXIRegGroupInfo_t& info);
    void writeRegInfo(const std::string& name, const eslapi::VEXIRegInfo_t& info);
    void writeParameterInfo(const std::string& name, const eslapi::VEXIParameterInfo_t& info);
    void writeParameterInfoPtr(const std::string& name, const eslapi::VEXIParameterInfo_t* info);
    void writeParameterValue(const std::string& name, const eslapi::VEXIParameterValue_t& value);
    void writeTargetFeatures(const std::string& name, const eslapi::VEXITargetFeatures_t* features);
    void writeTargetInfo(const std::string& name, const eslapi::VEXITargetInfo_t& info, bool single = false);
    void writeTargetInfoPtr(const std::string& name, const eslapi::VEXITargetInfo_t* info);

    // The text a value writer would put between the tags.
    static std::string enumText(const char* const* names, size_t count, const char* invalid, uint32_t value);
    static std::string bitSetText(const char* prefix, const char* const* words, unsigned known, uint32_t value);
    static std::string value128Text(const uint8_t (&bytes)[16]);
    static std::string hexText(uint64_t value, unsigned digits);
    // The same into text (room for 18 bytes); its length.
    static size_t hexChars(uint64_t value, unsigned digits, char* text);
    static std::string fieldText(const char* text, size_t limit);
    std::string statusText(uint32_t value) const;

protected:
    void put(const std::string& text) { put(text.data(), text.size()); }
    // Appends to the buffer only; the bytes reach the file with a later flush or seek.
    void put(const char* text, size_t size);
    void putDecimal(uint64_t value);
    // The text goes between the tags as it is, so markup characters have to be escaped beforehand,
    // for example with escapeText(). The name is cleaned here.
    void scalar(const std::string& name, const std::string& text);
    void scalar(const std::string& name, const char* text, size_t size);
    // The name as an element name: "emptyIdent" when empty, other bytes than letters, "_", and (after the
    // first) digits, "-" and "." become "_".
    void putName(const std::string& name);
    // Gives the same bytes as escapeText() but appends them to the output buffer without an
    // intermediate string for the whole text.
    void putEscaped(const char* text, size_t size);
    // For elements whose children stand on lines of their own. Each begin() needs an end() with
    // the same name, or the tags and the depth no longer match.
    void begin(const std::string& name) { writeTag(name, true, true); }
    void end(const std::string& name) { writeTag(name, false, true); }
    std::string timeText();
    void flushFile();
    void seekTo(uint64_t position);
    void rawComment(const std::string& text);
    const std::string& rootName() const { return rootName_; }
    std::string tailRoot() const;
    // Whether the provisional end in place is the root's.
    bool tailIsRoot() const;

    // Name tables of the call logger; only the run-time writer sets them.
    const VEXIIdNameTable* memSpaceNames_ = nullptr;
    const VEXIIdNameTable* registerNames_ = nullptr;
    const VEXICacheInfoTable* cacheInfos_ = nullptr;

    // Number of elements now open: 0 before the header, 1 with only the root, 2 inside a call.
    uint32_t depth_ = 0;
    // Not owned and used without a null check, so a host given to setHost() must be valid and
    // outlive its use here.
    VEXILogHost* host_;

private:
    // Unlike flushFile() this does not cut the file, so bytes of an older tail can still stand
    // behind the position afterwards.
    void flushBuffer();

    std::string logName_;
    std::string version_;
    // The provisional end as last written. writeComment() repeats it, and tailIsRoot() reads from
    // it whether the root or a call is being closed. Empty when rewinding is off.
    std::string tailText_;
    // Built in open() and reused for each root tail, since the end tag has to repeat the start
    // tag's name exactly.
    std::string rootName_;
    std::string fileName_;
    // -1 means no file is open, which is also the state after close() or a failed attempt to open.
    int fd_ = -1;
    // While set, flushes leave the file alone but keep the offsets moving. An open() that starts
    // without a descriptor sets it afresh.
    bool failed_ = false;
    // Formatted bytes not yet written; the first of them belongs at filePos_.
    std::string out_;
    uint64_t filePos_ = 0;
    // Highest offset reached since the file was last cut. It exceeds filePos_ after a move back,
    // and flushFile() brings the two together again.
    uint64_t fileEnd_ = 0;
    bool rewind_ = true;
    // Offset where the next record starts: the first byte of the current tail, or the position
    // just behind it once that tail has been made permanent.
    uint64_t tailPos_ = 0;
    uint32_t callNumber_ = 0;
    // Kept to close or report the element when another call cuts in before this one returns.
    std::string openCallName_;
    // True from startCall() until resumeCall() has written a return time. Only the call started
    // last is tracked; earlier ones are recognised by their number.
    bool callOpen_ = false;
    uint64_t startTime_ = 0;
    std::string factoryErrors_[14];
};

// The run-time writer: call elements carry the calling thread and an optional disassembler address.
class VEXILoggerXmlGenRunBase : public VEXILoggerXmlGenBase {
public:
    VEXILoggerXmlGenRunBase(std::string logName, std::string version);
    ~VEXILoggerXmlGenRunBase() override;

    // Stores the pointers and copies nothing, so the tables have to outlive the writer's use of
    // them. Until this is called they are null.
    void setTables(const VEXIIdNameTable* memSpaceNames, const VEXIIdNameTable* registerNames,
                   const VEXICacheInfoTable* cacheInfos);

    // A derived class that redeclares only one of the two beginCall() forms hides the other by
    // name.
    void beginCall(const std::string& name) override;
    virtual void beginCall(const std::string& name, uint64_t address);
    virtual uint32_t startCallRun(const std::string& name);
};

// Fixes the version text and adds no behaviour to the run-time writer.
class VEXI2LoggerXmlGenRun : public VEXILoggerXmlGenRunBase {
public:
    explicit VEXI2LoggerXmlGenRun(std::string logName);
    ~VEXI2LoggerXmlGenRun() override;
};

// Derives from the general writer directly, so its call elements carry a number and a time but no
// thread id or address.
class VEXI2LoggerXmlGenConnect : public VEXILoggerXmlGenBase {
public:
    explicit VEXI2LoggerXmlGenConnect(std::string logName);
    ~VEXI2LoggerXmlGenConnect() override;
};

} // namespace VEXI2Logger
