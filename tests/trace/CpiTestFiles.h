#pragma once

// Definition files for the CPI tests, written into a folder of the test's own.
#include "tests/support/OutputCapture.h"
#include "trace/plugins/cpi/CPIPerClassParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace cpitest {

inline std::string scratchFolder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/cpi_testXXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

inline std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct Loaded {
    int result = 0;
    std::string err;
};

// Loads text as a definition file into parser; what the load printed on the error stream.
inline Loaded load(CPIPerClassParser& parser, const std::string& text, const std::string& name = "t.cpi")
{
    const std::string path = writeFile(name, text);
    testsupport::OutputCapture err(2);
    Loaded loaded;
    loaded.result = parser.LoadFile(path);
    loaded.err = err.stop();
    return loaded;
}

// Replaces every "$F" with the path of the file named name in the scratch folder.
inline std::string withPath(std::string text, const std::string& name = "t.cpi")
{
    const std::string path = scratchFolder() + "/" + name;
    for (size_t at = text.find("$F"); at != std::string::npos; at = text.find("$F", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

} // namespace cpitest
