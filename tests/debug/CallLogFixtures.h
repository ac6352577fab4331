#pragma once

#include "debug/VEXILoggerXmlGen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace calllogtest {

// A host whose clock, ids and names the test sets.
class FakeHost : public VEXI2Logger::VEXILogHost {
public:
    uint64_t time = 0;
    uint32_t pid = 4242;
    uint32_t tid = 5812;
    std::string host = "hostA";
    bool hasHost = true;

    uint64_t now() override { return time; }
    uint32_t processId() override { return pid; }
    uint32_t threadId() override { return tid; }
    bool hostName(std::string& name) override
    {
        name = host;
        return hasHost;
    }
    std::string localTime() override { return "2026-03-02 14:05:09"; }
};

// Runs the test in a fresh directory of its own, where the logs are created.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/calllog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        if (chdir(saved_) == 0)
            std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string dir_;
    char saved_[4096] = {};
};

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline bool haveXmllint()
{
    return std::system("command -v xmllint >/dev/null 2>&1") == 0;
}

// xmllint's verdict on a file: true when well formed.
inline bool xmllintAccepts(const std::string& path)
{
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

// Runs a python snippet with `path` bound to the file; true when it exits 0.
inline bool pythonCheck(const std::string& path, const std::string& code)
{
    writeFile("check.py", "import sys\nimport xml.etree.ElementTree as ET\npath = sys.argv[1]\n" + code + "\n");
    return std::system(("/usr/bin/python3 check.py '" + path + "'").c_str()) == 0;
}

} // namespace calllogtest
