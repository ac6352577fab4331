/*
 * Checks scx::OptionScanner against the C library's getopt_long on the same arguments. One record
 * table feeds both: the scanner takes it directly, and the long and short options for getopt_long
 * are derived from it. On an error only the fact of failure is compared.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <getopt.h>

#include "Framework/Runtime/OptionScanner.h"

namespace {

// Names that begin one another, short forms with and without values, codes that are not letters.
const scx::OptionRecord kRecords[] = {
    {"selk-log", 0, nullptr, 'i', nullptr},
    {"cpulimit", 1, nullptr, 0, nullptr},
    {"help", 0, nullptr, 'h', nullptr},
    {"hhelp", 0, nullptr, 129, nullptr},
    {"dump", 1, nullptr, 5, nullptr},
    {"dump-params", 0, nullptr, 15, nullptr},
    {"output", 1, nullptr, 'o', nullptr},
    {"application", 1, nullptr, 'a', nullptr},
    {"selk-port-range", 1, nullptr, 133, nullptr},
    {"selk-port", 1, nullptr, 134, nullptr},
    {"quiet", 0, nullptr, 'q', nullptr},
    {nullptr, 0, nullptr, 0, nullptr},
};

} // namespace

// The arguments are the input split at zero bytes. Both scanners must find the same error class,
// or the same options, values and positional arguments in the same order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> storage{"prog"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            storage.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The rest after the last zero byte counts even when empty: no input gives "prog" and one
    // empty argument.
    storage.push_back(current);
    if (storage.size() > 64)
        return 0;
    std::vector<char*> ours;
    // These pointers reach into the strings, so storage must not change from here on.
    for (std::string& argument : storage)
        ours.push_back(&argument[0]);
    ours.push_back(nullptr);
    // getopt_long may reorder its pointer array, so it gets a copy of its own.
    std::vector<char*> theirs = ours;
    const int argc = static_cast<int>(storage.size());

    const scx::OptionScanner scanner(kRecords);
    const scx::OptionScanResult result = scanner.scan(argc, ours.data());
    (void)result.errorMessage("prog");

    std::vector<option> longOptions;
    for (const scx::OptionRecord* record = kRecords; record->name != nullptr; ++record)
        longOptions.push_back({record->name, record->has_arg, record->flag, record->val});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // The leading colon makes a missing value return ':' instead of '?'.
    const std::string shortOptions = ":" + scanner.shortOptions();
    // Zero makes GNU getopt drop state kept from the previous input, such as a half-read group of
    // short options.
    optind = 0;
    opterr = 0;
    std::vector<std::pair<int, std::string>> options;
    bool failed = false;
    for (;;) {
        const int code = getopt_long(argc, theirs.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        // Only -1 ends the scan; 0 is a normal result, the code of "cpulimit".
        if (code == -1)
            break;
        if (code == '?' || code == ':') {
            failed = true;
            break;
        }
        options.emplace_back(code, optarg != nullptr ? optarg : "");
    }
    if (failed != !result.ok())
        std::abort();
    if (failed)
        return 0;
    if (options.size() != result.options.size())
        std::abort();
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].first != result.options[i].record->val || options[i].second != result.options[i].value)
            std::abort();
    // getopt_long has moved positional arguments to the end: "prog x -q" becomes "prog -q x" with
    // optind 2, leaving one.
    if (result.positional.size() != static_cast<size_t>(argc - optind))
        std::abort();
    for (size_t i = 0; i < result.positional.size(); ++i)
        if (result.positional[i] != theirs[optind + i])
            std::abort();
    return 0;
}
