#pragma once

#include <string>
#include <vector>

namespace scx {

// One record of a command-line option table: getopt_long's record and the option's help text.
// A table ends with a record whose name is null.
struct OptionRecord {
    const char* name; // long name without the leading "--"
    int has_arg;      // 1 when the option takes a value, else 0
    int* flag;        // always null
    int val;          // the code of the option; a printable code is also its short form
    const char* help;
};

// One option as found on the command line, with its value (empty for an option without one).
struct ScannedOption {
    const OptionRecord* record;
    std::string value;
};

enum class OptionScanError {
    None,
    UnrecognizedOption,
    AmbiguousOption,
    MissingLongValue,
    UnexpectedLongValue,
    InvalidShortOption,
    MissingShortValue,
};

struct OptionScanResult {
    std::vector<ScannedOption> options;  // in command-line order
    std::vector<std::string> positional; // in command-line order, taken after all options
    OptionScanError error = OptionScanError::None;
    std::string argument; // the offending argument as typed (long option errors)
    char letter = 0;      // the offending letter (short option errors)

    bool ok() const { return error == OptionScanError::None; }
    // The scanning message for the error, empty when there is none.
    std::string errorMessage(const std::string& programName) const;
};

// Scans the whole command line by getopt_long's rules before anything acts on it: long names
// and their unambiguous beginnings, values after "=" or in the next argument, clusters of short
// options, "--" ending the options, and positional arguments moved behind the options. The scan
// stops at the first error; the result then holds no option to act on.
class OptionScanner {
public:
    // records: a table ended by a record with a null name; it must outlive the results.
    explicit OptionScanner(const OptionRecord* records);

    OptionScanResult scan(int argc, const char* const* argv) const;

    // The short-option string the records give: each printable code, followed by ":" when the
    // option takes a value.
    std::string shortOptions() const;

private:
    const OptionRecord* findLong(const std::string& name, bool& ambiguous) const;
    const OptionRecord* findShort(char letter) const;

    std::vector<const OptionRecord*> m_records;
};

// A code from 33 to 126 is also the option's one-letter short form.
bool isShortOptionCode(int val);

// argv[0] after its last "/", or the whole of it when it has none.
std::string optionProgramName(const char* argv0);

// The line that follows every scanning error and an unexpected option code.
std::string optionTryHelpLine(const std::string& programName);

} // namespace scx
