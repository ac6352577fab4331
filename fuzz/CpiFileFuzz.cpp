/*
 * Each run rewrites files in one temporary folder, parses main.cpi from there and resolves the
 * parser's definitions into a profile set. It then cuts opcodes from the same input bytes and
 * compares computeCpi with computeCpiByScan, for the default profile and for every other one in
 * the set. A load that does not return 0 ends the run quietly, while a mismatch aborts. The folder
 * is made once per process, so a file from an earlier input stays until a later one writes the
 * same name.
 */
#include "trace/plugins/cpi/CPIPerClassParser.h"
#include "trace/plugins/cpi/CpiProfiles.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

// Input: CPI definition files. The text before the first line "@@ name" is main.cpi; each such
// line starts another file of that name (letters, digits and '.' kept) in the same folder, which
// the others may include. The load is resolved and the index must answer as the full scan.
namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string& folder()
{
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    static const std::string path = [] {
        char name[] = "/tmp/cpi_fuzzXXXXXX";
        const char* made = mkdtemp(name);
        check(made != nullptr);
        return std::string(made);
    }();
    return path;
}

std::string fileName(const std::string& text)
{
    std::string name;
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')
            name += c;
    // With '/' dropped the file cannot leave the folder: "../a.cpi" becomes "..a.cpi". The names
    // "." and ".." would still be directories, hence the fallback.
    return name.empty() || name == "." || name == ".." ? "x.cpi" : name;
}

void writeFiles(const std::string& input)
{
    std::string name = "main.cpi";
    std::string text;
    size_t start = 0;
    // The bound is inclusive, so empty input still passes once and leaves a main.cpi holding a
    // single newline.
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        const std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.compare(0, 3, "@@ ") == 0) {
            std::ofstream(folder() + "/" + name, std::ios::binary | std::ios::trunc) << text;
            name = fileName(line.substr(3));
            text.clear();
        } else {
            text += line + "\n";
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // No marker follows the last file, so it is written here.
    std::ofstream(folder() + "/" + name, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    writeFiles(input);
    CPIPerClassParser parser;
    if (parser.LoadFile(folder() + "/main.cpi") != 0)
        return 0;
    CPIPerClass::ProfileSet set;
    set.resolve(parser.definitions);
    uint32_t opcode = 0x13;
    // Only whole groups of four bytes count, at most 1024 of them, lowest byte first: 13 05 00 00
    // gives 0x00000513.
    for (size_t i = 0; i + 4 <= size && i < 4096; i += 4) {
        opcode = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                 uint32_t(data[i + 3]) << 24;
        for (int s = 0; s < CPIPerClass::Utils::kInstructSetCount; ++s) {
            const auto iset = static_cast<CPIPerClass::EnumInstructSet>(s);
            check(set.defaultProfile.computeCpi(opcode, iset) == set.defaultProfile.computeCpiByScan(opcode, iset));
            for (const CPIPerClass::CorePerformanceProfile& p : set.profiles)
                check(p.computeCpi(opcode, iset) == p.computeCpiByScan(opcode, iset));
        }
    }
    return 0;
}
