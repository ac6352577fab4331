#pragma once

#include "vis/VisWindow.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The text file of recorded window events: one record per line, its kind given by its first
// non-blank character, "#" starting a comment.

// One loaded or recorded event with the times it happened at.
struct RecordedEvent {
    uint64_t timestamp = 0;
    uint64_t instructionCount = 0;
    VisEvent event;
};

// What the writer and the reader need of their recorder.
class VisRecordingOwner {
public:
    virtual ~VisRecordingOwner() = default;
    // Severity -1 for errors, 1 for information; the text ends with a line feed.
    virtual void report(int severity, const std::string& text) = 0;
    // The region registered under the name; false when there is none.
    virtual bool regionNamed(const std::string& name, VisRegion*& region) = 0;
    virtual void setPlaybackTimeBase(uint32_t ticksPerSecond) = 0;
};

namespace visrecording {

constexpr size_t kRecordSize = 4096;
constexpr const char* kNoRegionName = "NULL";
extern const char* const kIntroComment;
extern const char* const kFieldsComment;

std::string headerRecord(const std::string& instance, const std::string& ctimeText, const std::string& fileName);
std::string timeBaseRecord(uint64_t ticksPerSecond);
std::string endRecord(uint64_t timestamp);
// One event record; regionName null prints "NULL". An unknown type is reported as `component`'s and
// printed as "None".
std::string eventRecord(uint64_t timestamp, uint64_t instructionCount, const VisEvent& event, const char* regionName,
                        const char* suffix, const std::string& component, VisRecordingOwner& owner);

// Reads an open file to its end, appending its events; every faulty line is reported with the file
// name and its line number and skipped or loaded with defaults. Does not close the file.
void readRecording(FILE* file, const std::string& fileName, int32_t verbose, VisRecordingOwner& owner,
                   std::vector<RecordedEvent>& events);

} // namespace visrecording
