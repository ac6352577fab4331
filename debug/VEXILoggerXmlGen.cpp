/*
 * Formats a call log as XML in a memory buffer and writes it to a file at offsets it tracks
 * itself. open() creates the file and its header, startCall() and resumeCall() settle which call
 * element is current when calls overlap, and simple values become finished lines in scalar(). With
 * rewinding on, a new record usually moves back over the closing tag written last, and writeTail()
 * puts a fresh one behind it. The buffer, write position, nesting depth and tail text are shared
 * state, so the order of steps matters. Time, ids and names come from the host object.
 */
#include "debug/VEXILoggerXmlGen.h"

#include "runtime/platform/HostTime.h"
#include "runtime/platform/Process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace VEXI2Logger {

namespace {

// Goes into the header's VEXI_version attribute for both concrete writers at the end of the file.
const char kVersion[] = "VEXI 2.0";

// Our own wording for the factory error codes 0 to 13.
const char* const kFactoryErrorTexts[14] = {
    "VEXIFACT_ERROR_OK",
    "VEXIFACT_ERROR_GENERAL",
    "VEXIFACT_ERROR_UNKNOWN_PARAMETER",
    "VEXIFACT_ERROR_WRONG_PARAMETER_TYPE",
    "VEXIFACT_ERROR_PARAMETER_OUT_OF_RANGE",
    "VEXIFACT_ERROR_PARAMETER_NOT_RUNTIME",
    "VEXIFACT_ERROR_MISSING_PARAMETER",
    "VEXIFACT_ERROR_DUPLICATE_PARAMETER",
    "VEXIFACT_ERROR_INSTANTIATION_FAILED",
    "VEXIFACT_ERROR_LICENSE",
    "VEXIFACT_ERROR_OUT_OF_MEMORY",
    "VEXIFACT_ERROR_UNSUPPORTED",
    "VEXIFACT_ERROR_INTERNAL",
    "VEXIFACT_ERROR_UNKNOWN",
};

} // namespace

uint64_t VEXILogHost::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds times 10,000,000 plus nanoseconds over 100: 2 s and 500 ns become 20000005.
    return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

uint32_t VEXILogHost::processId()
{
    return kl::platform::processId();
}

uint32_t VEXILogHost::threadId()
{
    // A thread's id never changes; ask the system once per thread.
    thread_local uint32_t id = kl::platform::currentThreadId();
    return id;
}

bool VEXILogHost::hostName(std::string& name)
{
    // The last byte is kept out of the call and stays zero, so a name that was cut to fit is still
    // terminated.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    name = buffer;
    return true;
}

std::string VEXILogHost::localTime()
{
    std::tm parts{};
    if (!kl::localtime(static_cast<int64_t>(std::time(nullptr)), parts))
        return "";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

VEXILogHost& VEXILogHost::standard()
{
    // Built on first use and shared by the writers that were given no host of their own; they keep
    // only a pointer to it.
    static VEXILogHost host;
    return host;
}

VEXILoggerXmlGenBase::VEXILoggerXmlGenBase(std::string logName, std::string version)
    : host_(&VEXILogHost::standard()), logName_(std::move(logName)), version_(std::move(version))
{
    // With std::string copies at hand, writeFactoryErrorCode() can pass an entry straight to
    // scalar() without building a string per call.
    for (size_t i = 0; i < 14; ++i)
        factoryErrors_[i] = kFactoryErrorTexts[i];
}

VEXILoggerXmlGenBase::~VEXILoggerXmlGenBase()
{
    // close() sets fd_ to -1, so this runs just for a log that is still open, and the descriptor
    // is not closed twice. Buffered bytes are written, but no new end tag is added and the file is
    // not cut to length.
    if (fd_ >= 0) {
        flushBuffer();
        ::close(fd_);
    }
}

void VEXILoggerXmlGenBase::setRewind(bool on)
{
    rewind_ = on;
}

void VEXILoggerXmlGenBase::put(const char* text, size_t size)
{
    out_.append(text, size);
}

void VEXILoggerXmlGenBase::putDecimal(uint64_t value)
{
    put(std::to_string(value));
}

void VEXILoggerXmlGenBase::flushBuffer()
{
    if (out_.empty())
        return;
    // With no usable descriptor the bytes are dropped, yet the offsets below still advance, so
    // records can be formatted without asking whether the file opened.
    if (fd_ >= 0 && !failed_) {
        size_t done = 0;
        while (done < out_.size()) {
            // pwrite takes an explicit offset, so moving back needs no lseek. It may accept fewer
            // bytes than asked, hence the loop: if 60 of 100 bytes go out first, the other 40
            // follow at filePos_ + 60.
            ssize_t n = ::pwrite(fd_, out_.data() + done, out_.size() - done, static_cast<off_t>(filePos_ + done));
            // A signal came before anything was written; the same range is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    filePos_ += out_.size();
    // After a move back the position can stay below the old end. fileEnd_ keeps the larger value,
    // which tells flushFile() whether bytes are left over.
    if (filePos_ > fileEnd_)
        fileEnd_ = filePos_;
    out_.clear();
}

void VEXILoggerXmlGenBase::flushFile()
{
    flushBuffer();
    // A shorter record than the tail it replaced leaves no stale bytes behind.
    if (fileEnd_ > filePos_) {
        // Example: the file ends at 500, the position goes back to 480 and 12 bytes are written.
        // filePos_ is then 492 and the 8 bytes behind it are cut off. If the cut fails, fileEnd_
        // stays at 500, and the next flushFile() that still finds a surplus tries again.
        if (fd_ >= 0 && !failed_ && ::ftruncate(fd_, static_cast<off_t>(filePos_)) != 0)
            return;
        fileEnd_ = filePos_;
    }
}

void VEXILoggerXmlGenBase::seekTo(uint64_t position)
{
    // Buffered bytes belong at the old position, so they must be written before filePos_ changes.
    flushBuffer();
    filePos_ = position;
}

void VEXILoggerXmlGenBase::seekToTail()
{
    // Without rewinding there is no provisional end in the file, and new text simply follows the
    // old.
    if (rewind_)
        seekTo(tailPos_);
}

void VEXILoggerXmlGenBase::rememberTail()
{
    // When this runs right after a tail was written, tailPos_ lies behind that tail, and later
    // seeks no longer overwrite it.
    if (rewind_)
        tailPos_ = filePosition();
}

namespace {

// An element name from a text: "emptyIdent" when empty, other bytes than letters, "_", "-" and "."
// (and, after the first, digits) become "_". into holds max(10, name's size) bytes.
size_t nameChars(const std::string& name, char* into)
{
    if (name.empty()) {
        std::memcpy(into, "emptyIdent", 10);
        return 10;
    }
    // 1: allowed anywhere, 2: allowed after the first byte.
    static const auto kinds = [] {
        // Filled once, on the first call. Bytes not listed stay 0 and are replaced by an
        // underscore.
        std::array<uint8_t, 256> table{};
        for (int c = 'a'; c <= 'z'; ++c)
            table[c] = 1;
        for (int c = 'A'; c <= 'Z'; ++c)
            table[c] = 1;
        table['_'] = 1;
        table['-'] = 1;
        table['.'] = 1;
        for (int c = '0'; c <= '9'; ++c)
            table[c] = 2;
        return table;
    }();
    const char* p = name.data();
    // The first byte has to be of kind 1, so a leading digit is lost: "1st id" becomes "_st_id".
    into[0] = kinds[static_cast<unsigned char>(p[0])] == 1 ? p[0] : '_';
    for (size_t i = 1; i < name.size(); ++i)
        into[i] = kinds[static_cast<unsigned char>(p[i])] == 0 ? '_' : p[i];
    return name.size();
}

} // namespace

std::string VEXILoggerXmlGenBase::sanitise(const std::string& name)
{
    std::string result(std::max<size_t>(name.size(), 10), '\0');
    result.resize(nameChars(name, &result[0]));
    return result;
}

std::string VEXILoggerXmlGenBase::escapeChar(unsigned char byte)
{
    switch (byte) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        break;
    }
    if (byte >= 32 && byte <= 126)
        return std::string(1, static_cast<char>(byte));
    // Control bytes, byte 127 and bytes from 128 up become a backslash, an x and two hex digits: a
    // line feed gives \x0a, byte 195 gives \xc3. The result is plain ASCII whatever the encoding
    // of the input.
    static const char digits[] = "0123456789abcdef";
    return std::string{'\\', 'x', digits[byte >> 4], digits[byte & 15]};
}

std::string VEXILoggerXmlGenBase::escapeText(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (unsigned char c : text) {
        // This condition, the one in putEscaped() and the cases of escapeChar() have to change
        // together: a byte accepted here never reaches escapeChar().
        if (c >= 32 && c <= 126 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>')
            result.push_back(static_cast<char>(c));
        else
            result += escapeChar(c);
    }
    return result;
}

void VEXILoggerXmlGenBase::putEscaped(const char* text, size_t size)
{
    // Marks the start of the bytes not yet copied, so plain stretches go out in one piece. For a&b
    // the a is appended, then the entity, and the append after the loop adds the b.
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c <= 126 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>')
            continue;
        out_.append(text + run, i - run);
        out_ += escapeChar(c);
        run = i + 1;
    }
    out_.append(text + run, size - run);
}

std::string VEXILoggerXmlGenBase::tailRoot() const
{
    return "</" + rootName_ + ">\n";
}

bool VEXILoggerXmlGenBase::tailIsRoot() const
{
    // Compares piece by piece, without building the string that tailRoot() returns. The 4 is the
    // two bytes before the name plus the two after it. With rewinding off the tail is empty and
    // the answer is false.
    return tailText_.size() == rootName_.size() + 4 && tailText_.compare(0, 2, "</") == 0 &&
           tailText_.compare(2, rootName_.size(), rootName_) == 0 && tailText_.compare(2 + rootName_.size(), 2, ">\n") == 0;
}

void VEXILoggerXmlGenBase::open()
{
    callNumber_ = 0;
    depth_ = 0;
    const uint32_t pid = host_->processId();
    rootName_ = sanitise(logName_) + "-" + std::to_string(pid);
    std::string stem = logName_;
    // A slash would turn the name into a path. With process id 12 the log name a/b gives the file
    // a_b-12.xml in the current directory.
    for (char& c : stem)
        if (c == '/')
            c = '_';
    fileName_ = stem + "-" + std::to_string(pid) + ".xml";

    // Cleared so that a leftover error from earlier work is not reported below.
    errno = 0;
    if (fd_ >= 0) {
        failed_ = true;
    } else {
        // An earlier file of the same name is emptied. O_CLOEXEC keeps the descriptor from passing
        // to a program started with exec.
        fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        failed_ = fd_ < 0;
        filePos_ = fileEnd_ = 0;
        out_.clear();
    }
    if (failed_) {
        // Saved at once, since the printing below can change errno itself.
        const int error = errno;
        std::fprintf(stderr, "VEXILogger: Unable to open logfile \"%s\".\n", fileName_.c_str());
        if (error != 0)
            std::fprintf(stderr, "    Error given by OS: %s\n", std::strerror(error));
        std::fflush(stderr);
    }

    // The header is formatted even when the file could not be opened; flushBuffer() then discards
    // it. The root's start tag stays open over several lines until the OS attribute ends it.
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    put("<" + rootName_ + "\n");
    // Zero point for the times that timeText() reports.
    startTime_ = host_->now();
    put(" time=\"" + host_->localTime() + "\"\n");
    put(" VEXI_version=\"" + version_ + "\"\n");
    std::string host;
    if (host_->hostName(host))
        put(" hostname=\"" + host + "\"\n");
    else
        put(" hostname=\"*\"\n");
    put(" OS=\"Linux\">\n");
    // The root element is open from here on, so its children are indented by one level of four
    // spaces.
    depth_ = 1;
    writeTail(true, "");
}

void VEXILoggerXmlGenBase::close()
{
    seekToTail();
    writeTail(true, "");
    if (fd_ >= 0) {
        flushFile();
        // A delayed write error may show up only here. fd_ is reset even then, because the
        // descriptor must not be closed again.
        if (::close(fd_) != 0)
            failed_ = true;
        fd_ = -1;
    }
}

void VEXILoggerXmlGenBase::writeTail(bool root, std::string name)
{
    if (rewind_) {
        // Taken before the text is appended, so that it marks the tail's first byte, where the
        // next record will start.
        tailPos_ = filePosition();
        // Built in place: the tail is rewritten twice per call.
        if (root) {
            tailText_.assign("</", 2);
            tailText_ += rootName_;
        } else {
            tailText_.assign("    </", 6);
            tailText_ += sanitise(name);
        }
        tailText_.append(">\n", 2);
    } else {
        tailText_.clear();
    }
    put(tailText_);
    // Handed to the system at once, so the file already ends with this tail should the process
    // stop before the next record.
    flushFile();
}

void VEXILoggerXmlGenBase::rawComment(const std::string& text)
{
    indent(false);
    put("\n<!-- " + text + " -->\n\n");
}

void VEXILoggerXmlGenBase::writeComment(std::string text)
{
    seekToTail();
    rawComment(text);
    // The comment took the provisional end's place: put it back so the file stays well formed.
    if (rewind_) {
        tailPos_ = filePosition();
        put(tailText_);
    }
    flushFile();
}

void VEXILoggerXmlGenBase::startCall(const std::string& name)
{
    if (!tailIsRoot()) {
        // Another call still runs: its provisional end becomes the real end of its element.
        rememberTail();
    } else {
        seekToTail();
    }
    // A depth above 1 means a call element is still open. With rewinding its end tag is already in
    // the file and only the depth is corrected; otherwise the tag is written now. callNumber_
    // still holds the interrupted call's number here.
    if (depth_ > 1) {
        if (rewind_)
            --depth_;
        else
            writeTag(openCallName_, false, true);
        rawComment("Call " + std::to_string(callNumber_) + " (\"" + openCallName_ + "\") interrupted");
    }
    openCallName_ = std::move(name);
    callOpen_ = true;
}

std::string VEXILoggerXmlGenBase::resumeCall(uint32_t callNumber, std::string name)
{
    seekToTail();
    // A call that is the latest and still open takes its return time directly. Otherwise, say call
    // 3 starts, then call 4, and 3 returns: the element of 4 is closed, a comment announces call
    // 3, and a second element with call_num 3 is opened. When 4 returns afterwards, callOpen_ is
    // false, so it gets a second element too, but no comment.
    if (callNumber != callNumber_ || !callOpen_) {
        if (callOpen_)
            writeTag(openCallName_, false, true);
        if (callNumber != callNumber_)
            rawComment("Continuing call " + std::to_string(callNumber) + " (\"" + name + "\")");
        indent(true);
        put("<" + sanitise(name) + " call_num=\"" + std::to_string(callNumber) + "\">\n");
        ++depth_;
    }
    writeTime("return_time", true);
    callOpen_ = false;
    return name;
}

std::string VEXILoggerXmlGenBase::timeText()
{
    const uint64_t now = host_->now();
    // The system clock can be set back while the log is open; the difference then counts as 0
    // instead of wrapping to a huge value.
    const uint64_t d = now >= startTime_ ? now - startTime_ : 0;
    std::string text = std::to_string(static_cast<uint32_t>(d / 10000000u));
    char micro[9] = {'.', '0', '0', '0', '0', '0', '0', ' ', 's'};
    // The part below one second, in microseconds. If d is 12345678, the text starts with 1 and the
    // rest is 2345678, so us is 234567 and the result reads 1.234567 s.
    uint32_t us = static_cast<uint32_t>((d % 10000000u) / 10u);
    // Filled from the right, which keeps leading zeros: 42 becomes 000042.
    for (int i = 6; i >= 1; --i, us /= 10)
        micro[i] = static_cast<char>('0' + us % 10);
    text.append(micro, sizeof micro);
    return text;
}

void VEXILoggerXmlGenBase::writeTime(const std::string& name, bool asElement)
{
    const std::string text = timeText();
    if (asElement) {
        indent(true);
        put("<", 1);
        putName(name);
        put(">", 1);
        put(escapeText(text));
        put("</", 2);
        putName(name);
        put(">\n", 2);
    } else {
        indent(false);
        put(" ", 1);
        putName(name);
        put("=\"", 2);
        put(text);
        put("\"", 1);
    }
}

void VEXILoggerXmlGenBase::indent(bool opening)
{
    static const char spaces[] = "                                                                ";
    // A closing tag takes one level less because writeTag() lowers the depth only after indenting.
    // A tag opened at depth 2 raises it to 3, and both it and its end get 8 spaces.
    size_t count = static_cast<size_t>(opening ? depth_ : (depth_ > 0 ? depth_ - 1 : 0)) * 4;
    for (; count > sizeof spaces - 1; count -= sizeof spaces - 1)
        out_.append(spaces, sizeof spaces - 1);
    out_.append(spaces, count);
}

void VEXILoggerXmlGenBase::putName(const std::string& name)
{
    const size_t start = out_.size();
    // Grown first so that nameChars() can write in place, with room for its fixed 10-byte name,
    // then cut to the real length.
    out_.resize(start + std::max<size_t>(name.size(), 10));
    out_.resize(start + nameChars(name, &out_[start]));
}

void VEXILoggerXmlGenBase::writeTag(const std::string& name, bool opening, bool lineEnd)
{
    indent(opening);
    put(opening ? "<" : "</", opening ? 1 : 2);
    putName(name);
    put(">", 1);
    if (opening)
        ++depth_;
    else if (depth_ > 0)
        --depth_;
    if (lineEnd)
        put("\n", 1);
}

void VEXILoggerXmlGenBase::endTag(const std::string& name)
{
    put("</", 2);
    putName(name);
    put(">\n", 2);
    // The depth is unsigned; without this check a surplus end tag would wrap it to a huge
    // indentation.
    if (depth_ > 0)
        --depth_;
}

void VEXILoggerXmlGenBase::beginCall(const std::string& name)
{
    // The four fixed spaces match depth 1. The start tag stays open until writeTime() has added
    // its attribute.
    put("    <" + sanitise(name) + " call_num=\"" + std::to_string(callNumber_) + "\"");
    writeTime("call_time", false);
    put(">\n", 2);
    ++depth_;
}

void VEXILoggerXmlGenBase::scalar(const std::string& name, const std::string& text)
{
    scalar(name, text.data(), text.size());
}

void VEXILoggerXmlGenBase::scalar(const std::string& name, const char* text, size_t size)
{
    // Most elements are short: built whole and appended at once.
    char line[256];
    const size_t spaces = static_cast<size_t>(depth_) * 4;
    const size_t nameRoom = std::max<size_t>(name.size(), 10);
    // The 6 covers the brackets, the slash and the line feed. Names count as at least 10 bytes
    // because nameChars() may write its fixed name. At depth 2 the name id with a one-byte text is
    // estimated at 8 + 20 + 1 + 6 = 35 bytes and fits.
    if (spaces + 2 * nameRoom + size + 6 <= sizeof line) {
        std::memset(line, ' ', spaces);
        size_t n = spaces;
        line[n++] = '<';
        const size_t named = nameChars(name, line + n);
        n += named;
        line[n++] = '>';
        std::memcpy(line + n, text, size);
        n += size;
        line[n++] = '<';
        line[n++] = '/';
        // Copies the name already cleaned for the start tag, so both tags agree.
        std::memcpy(line + n, line + spaces + 1, named);
        n += named;
        line[n++] = '>';
        line[n++] = '\n';
        out_.append(line, n);
        return;
    }
    // Too long for the local array: the same layout is appended in pieces. A change to the layout
    // has to be made in both paths.
    indent(true);
    put("<", 1);
    putName(name);
    put(">", 1);
    put(text, size);
    put("</", 2);
    putName(name);
    put(">\n", 2);
}

void VEXILoggerXmlGenBase::writeNull(const std::string& name)
{
    scalar(name, "NULL");
}

void VEXILoggerXmlGenBase::writePointer(const std::string& name, uint64_t value)
{
    scalar(name, value == 0 ? std::string("NULL") : hexText(value, 16));
}

void VEXILoggerXmlGenBase::nextCallNumber()
{
    ++callNumber_;
}

uint32_t VEXILoggerXmlGenBase::callNumber()
{
    return callNumber_;
}

std::string VEXILoggerXmlGenBase::statusText(uint32_t value) const
{
    (void)factoryErrors_;
    static const char* const names[] = {
        "VEXI_STATUS_OK",          "VEXI_STATUS_GeneralError",          "VEXI_STATUS_UnknownCommand",
        "VEXI_STATUS_IllegalArgument", "VEXI_STATUS_CmdNotSupported",   "VEXI_STATUS_ArgNotSupported",
        "VEXI_STATUS_InsufficientResources", "VEXI_STATUS_TargetNotResponding", "VEXI_STATUS_TargetBusy",
        "VEXI_STATUS_BufferSize", "VEXI_STATUS_SecurityViolation",     "VEXI_STATUS_PermissionDenied",
    };
    // The count has to match the number of entries in names.
    return enumText(names, 12, "Invalid return type: 0x", value);
}

void VEXILoggerXmlGenBase::writeFactoryErrorCode(const std::string& name, uint32_t value)
{
    // The bound is the size of factoryErrors_: 13 is the last code looked up, and 14 already gets
    // the invalid text.
    if (value < 14)
        scalar(name, factoryErrors_[value]);
    else
        scalar(name, enumText(nullptr, 0, "Invalid factory error code: 0x", value));
}

VEXILoggerXmlGenRunBase::VEXILoggerXmlGenRunBase(std::string logName, std::string version)
    : VEXILoggerXmlGenBase(std::move(logName), std::move(version))
{
}

VEXILoggerXmlGenRunBase::~VEXILoggerXmlGenRunBase() = default;

void VEXILoggerXmlGenRunBase::setTables(const VEXIIdNameTable* memSpaceNames, const VEXIIdNameTable* registerNames,
                                        const VEXICacheInfoTable* cacheInfos)
{
    memSpaceNames_ = memSpaceNames;
    registerNames_ = registerNames;
    cacheInfos_ = cacheInfos;
}

void VEXILoggerXmlGenRunBase::beginCall(const std::string& name)
{
    // Address 0 stands for none, so the longer form leaves the attribute out.
    beginCall(std::move(name), 0);
}

void VEXILoggerXmlGenRunBase::beginCall(const std::string& name, uint64_t address)
{
    indent(true);
    // Raised before the attributes are written: indent(false) takes one level off, so at depth 2
    // they start with the same 4 spaces as the tag.
    ++depth_;
    put("<", 1);
    putName(name);
    put(" call_num=\"", 11);
    putDecimal(callNumber());
    put("\"\n", 2);
    writeTime("call_time", false);
    put("\n", 1);
    indent(false);
    put(" threadId=\"", 11);
    putDecimal(host_->threadId());
    put("\"", 1);
    if (address != 0)
        put(" disassembler_address=\"" + hexText(address, 16) + "\"");
    put(">\n", 2);
}

uint32_t VEXILoggerXmlGenRunBase::startCallRun(const std::string& name)
{
    // Has to run before nextCallNumber(), because an interruption comment names the earlier call
    // by the number still in force. The new element takes the raised number, which is returned for
    // a later resumeCall().
    startCall(name);
    nextCallNumber();
    beginCall(std::move(name));
    return callNumber();
}

VEXI2LoggerXmlGenRun::VEXI2LoggerXmlGenRun(std::string logName)
    : VEXILoggerXmlGenRunBase(std::move(logName), kVersion)
{
}

VEXI2LoggerXmlGenRun::~VEXI2LoggerXmlGenRun() = default;

VEXI2LoggerXmlGenConnect::VEXI2LoggerXmlGenConnect(std::string logName)
    : VEXILoggerXmlGenBase(std::move(logName), kVersion)
{
}

VEXI2LoggerXmlGenConnect::~VEXI2LoggerXmlGenConnect() = default;

} // namespace VEXI2Logger
