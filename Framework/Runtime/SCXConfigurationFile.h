#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace scx {

// One line of a configuration file, as read.
enum class ConfigurationLine {
    Blank,         // empty once the comment and white space are gone
    Assignment,    // name and value filled
    MissingEquals, // no "="
    MissingName,   // nothing before the "="
};

// Trims the line, cuts it at the first "#", trims again and splits it at the first "=".
// A value enclosed in a pair of the same quotation mark loses the pair, nothing else.
ConfigurationLine parseConfigurationLine(const std::string& line, std::string& name, std::string& value);

// What a faulty line reports: its number (from 1, every line counted) and, for a
// refused assignment, the name.
struct ConfigurationFault {
    enum Kind { MissingEquals, MissingName, NotSet, ReadError, TooLong } kind;
    uint32_t line;
    std::string name;
};

// Reads every line of the stream, hands each assignment to set and each fault to fault,
// and goes on after a fault. A read failure other than the end ends reading. True when
// any line was faulty.
bool readConfigurationStream(std::istream& in,
                             const std::function<bool(const std::string& name, const std::string& value)>& set,
                             const std::function<void(const ConfigurationFault&)>& fault);

// The longest line a configuration file may hold.
constexpr size_t kLongestConfigurationLine = 65536;

// What a source of lines gives for the next one.
enum class ConfigurationRead { Line, End, TooLong, Failed };

// The same over a source of lines. A line longer than kLongestConfigurationLine or a read failure is
// a fault that ends reading.
bool readConfigurationLines(const std::function<ConfigurationRead(std::string& line)>& next,
                             const std::function<bool(const std::string& name, const std::string& value)>& set,
                             const std::function<void(const ConfigurationFault&)>& fault);

} // namespace scx
