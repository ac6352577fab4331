/*
 * Turns window events into the text lines of a recording and parses such lines back. The writing
 * functions return finished strings and leave the file to their caller. readRecording hands an
 * open file line by line to a Reader, which picks the handler from the first non-blank character
 * and appends parsed events to the caller's vector. Time base changes, region lookups and messages
 * go through the VisRecordingOwner. What eventRecord prints and what Reader::event parses must
 * stay in step.
 */
#include "vis/VisEventRecording.h"

#include "runtime/services/ConversionHelpers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace visrecording {

// Begins with "#", so the reader cuts the whole line to nothing and ignores it.
const char* const kIntroComment =
    "# This is a VisEventRecording recording file. See VisEventRecorder for details. This "
    "line is a comment. Feel free to edit this file.\n";
const char* const kFieldsComment = "# E record: E eventType, keysym, rel_x, rel_y, abs_x, abs_y, button, region_name\n";

namespace {

const char* const kUnknownTypeText = "%s: formatEventRecord(): unknown type %d\n";
const char* const kUnknownRecordText = "%s:%d: unknown '%c'-record (ASCII 0x%02X) in VisEventRecorder recording file "
                                       "(see VisEventRecord for details)\n";
const char* const kTimeBaseSyntaxText = "%s:%d: syntax error in time base (T) record '%s'\n";
const char* const kTimeBaseSetText = "%s:%d: setting playback time base to %u\n";
const char* const kBackwardsText = "%s:%d: timestamp goes backwards in time in event (E) record '%s'\n";
const char* const kUnknownEventTypeText = "%s:%d: unknown event type '%s' in E record\n";
const char* const kEventSyntaxText = "%s:%d: syntax error in event (E) record '%s'\n";
const char* const kUnknownRegionText = "%s:%d: unknown region name '%s' in E record\n";

constexpr int kError = -1;
constexpr int kInfo = 1;

// A record as formatted into its fixed buffer: longer texts are cut.
std::string record(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string record(const char* format, ...)
{
    char buffer[kRecordSize];
    va_list args;
    va_start(args, format);
    // At most 4095 characters survive, as the terminator takes the last byte of the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The unsigned 64-bit reading of the C library.
uint64_t readUnsigned64(const char* text, const char** end)
{
    char* stop = nullptr;
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so "010" reads as 8.
    // Text without a number gives 0 and leaves the end at the start of the text. Callers may pass
    // the address of the same pointer as end, since text is a copy of it.
    const uint64_t value = std::strtoull(text, &stop, 0);
    *end = stop;
    return value;
}

// A 32-bit strtol: values beyond the range read as its nearest end.
int32_t readSigned32(const char* text, const char** end)
{
    char* stop = nullptr;
    // Reads in 64 bits so that the range can be checked afterwards: 3000000000 becomes 2147483647
    // instead of wrapping to a negative number.
    const long long value = std::strtoll(text, &stop, 0);
    *end = stop;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

const char* skipBlanks(const char* p)
{
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Keeps references to the file name, the owner and the event vector, so it must not outlive them.
// The current line number is held only for the messages.
class Reader {
public:
    Reader(const std::string& fileName, int32_t verbose, VisRecordingOwner& owner, std::vector<RecordedEvent>& events)
        : fileName_(fileName), verbose_(verbose), owner_(owner), events_(events)
    {
    }

    void line(char* text, int number)
    {
        number_ = number;
        // Without a "#" or line feed, strcspn gives the full length and this rewrites the
        // terminator. "T 100 # note" becomes "T 100 ", and the loop below trims it to "T 100". The
        // trimming matters because the T and E handlers demand that nothing follows their last
        // value.
        text[std::strcspn(text, "#\n")] = 0;
        size_t length = std::strlen(text);
        while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1])))
            text[--length] = 0;
        const char* p = skipBlanks(text);
        // H and Z lines are accepted but carry nothing that playback uses. A line that is empty or
        // only a comment ends up at the 0 case.
        switch (*p) {
        case 0:
        case 'H':
        case 'Z': return;
        case 'T': timeBase(p + 1); return;
        case 'E': event(p + 1); return;
        default: {
            const unsigned char c = static_cast<unsigned char>(*p);
            const int shown = std::isprint(c) ? c : '?';
            error(record(kUnknownRecordText, fileName_.c_str(), number_, shown, shown));
        }
        }
    }

private:
    void error(const std::string& text) { owner_.report(kError, text); }

    void timeBase(const char* text)
    {
        const char* end = nullptr;
        const uint32_t ticks = kl::readUnsignedLong32(text, &end);
        // Text left over after the number rejects the record, and the owner keeps the time base it
        // had.
        if (*end != 0) {
            error(record(kTimeBaseSyntaxText, fileName_.c_str(), number_, text));
            return;
        }
        owner_.setPlaybackTimeBase(ticks);
        if (verbose_ != 0)
            owner_.report(kInfo, record(kTimeBaseSetText, fileName_.c_str(), number_, ticks));
    }

    void event(const char* text)
    {
        RecordedEvent loaded;
        const char* p = text;
        loaded.timestamp = readUnsigned64(p, &p);
        loaded.instructionCount = readUnsigned64(p, &p);
        // Equal timestamps pass, so several events can share one tick. An earlier timestamp is
        // reported, but the event is still loaded at its place in the file.
        if (!events_.empty() && loaded.timestamp < events_.back().timestamp)
            error(record(kBackwardsText, fileName_.c_str(), number_, text));

        p = skipBlanks(p);
        const char* word = p;
        while (std::isalnum(static_cast<unsigned char>(*p)))
            ++p;
        const std::string type(word, p);
        loaded.event.eventType = VisEvent::None;
        // A separate flag is needed because "None" is itself a valid token with code 0, so
        // eventType alone can't show whether the word was found.
        bool known = false;
        for (uint32_t code = 0; code < VisEvent::kTypeCount; ++code)
            if (type == VisEvent::typeName(code)) {
                loaded.event.eventType = code;
                known = true;
            }
        if (!known)
            error(record(kUnknownEventTypeText, fileName_.c_str(), number_, type.c_str()));

        // A missing number reads as 0 without moving p. "E 5 7 KEYUP 0x30" therefore gets keysym
        // 48 and zeros, then fails below on its empty region name and is dropped.
        loaded.event.keysym = static_cast<uint32_t>(readSigned32(p, &p));
        loaded.event.rel_x = readSigned32(p, &p);
        loaded.event.rel_y = readSigned32(p, &p);
        loaded.event.abs_x = readSigned32(p, &p);
        loaded.event.abs_y = readSigned32(p, &p);
        loaded.event.button = static_cast<uint32_t>(readSigned32(p, &p));

        p = skipBlanks(p);
        const char* nameStart = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
            ++p;
        const std::string name(nameStart, p);
        // The region name is required and must end the line. A character other than a letter,
        // digit or underscore stops the scan early and so rejects the record.
        if (name.empty() || *p != 0) {
            error(record(kEventSyntaxText, fileName_.c_str(), number_, text));
            return;
        }
        VisRegion* region = nullptr;
        // "NULL" stands for an event without a region and skips the lookup. An unknown name is
        // reported, yet the event is still stored, so its key or button is not lost to playback.
        if (name != kNoRegionName && !owner_.regionNamed(name, region))
            error(record(kUnknownRegionText, fileName_.c_str(), number_, name.c_str()));
        loaded.event.region = region;
        events_.push_back(loaded);
    }

    const std::string& fileName_;
    int32_t verbose_;
    VisRecordingOwner& owner_;
    std::vector<RecordedEvent>& events_;
    int number_ = 0;
};

} // namespace

std::string headerRecord(const std::string& instance, const std::string& ctimeText, const std::string& fileName)
{
    // The text from ctime ends in a line feed, which would split the record, so the last character
    // is left out: 25 characters print as 24. An empty text gives 0 instead of -1.
    const int width = ctimeText.empty() ? 0 : static_cast<int>(ctimeText.size()) - 1;
    return record("H 0x%08x, %s, %*.*s, %s # version, instance, date, original_filename\n", 0u, instance.c_str(), width,
                  width, ctimeText.c_str(), fileName.c_str());
}

std::string timeBaseRecord(uint64_t ticksPerSecond)
{
    return record("T %llu # timebase 1/N seconds for 1Hz master clock\n",
                  static_cast<unsigned long long>(ticksPerSecond));
}

std::string endRecord(uint64_t timestamp)
{
    return record("Z %10llu # simulation terminated\n", static_cast<unsigned long long>(timestamp));
}

std::string eventRecord(uint64_t timestamp, uint64_t instructionCount, const VisEvent& event, const char* regionName,
                        const char* suffix, const std::string& component, VisRecordingOwner& owner)
{
    const char* type = VisEvent::typeName(event.eventType);
    // Falling back to the "None" token keeps the line readable for the reader, which would report
    // an unknown word.
    if (type == nullptr) {
        owner.report(kError, record(kUnknownTypeText, component.c_str(), static_cast<int>(event.eventType)));
        type = VisEvent::typeName(VisEvent::None);
    }
    // The suffix follows the region name directly. For the line to load again it may hold only
    // blanks, a comment or a line end.
    return record("E %10llu %10llu %-15s 0x%02x %4d %4d %4d %4d %d %s%s", static_cast<unsigned long long>(timestamp),
                  static_cast<unsigned long long>(instructionCount), type, event.keysym, event.rel_x, event.rel_y,
                  event.abs_x, event.abs_y, static_cast<int>(event.button),
                  regionName != nullptr ? regionName : kNoRegionName, suffix);
}

void readRecording(FILE* file, const std::string& fileName, int32_t verbose, VisRecordingOwner& owner,
                   std::vector<RecordedEvent>& events)
{
    // The vector is not cleared first, so the check for backwards time also compares the first new
    // event with the last one already there.
    Reader reader(fileName, verbose, owner, events);
    char line[kRecordSize];
    int number = 1;
    // Blank and comment lines count too, so the numbers match those of a text editor. A line
    // longer than 4095 characters arrives in pieces, each parsed and counted on its own.
    while (std::fgets(line, sizeof line, file) != nullptr)
        reader.line(line, number++);
}

} // namespace visrecording
