#include "runtime/services/TextConversions.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

// The escaped texts are compiled into a program that prints the bytes back.
namespace {

using namespace std::string_literals;

class CLiteralCompileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/cliteralXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override
    {
        for (const std::string& file : files_)
            unlink(file.c_str());
        rmdir(dir_.c_str());
    }

    // Compiles a program whose array s holds the bytes to print, runs it and
    // returns what it printed.
    std::string compileAndRun(const std::string& compiler, const std::vector<std::string>& flags,
                              const std::string& initializer)
    {
        const std::string source = dir_ + "/p.c";
        const std::string program = dir_ + "/p";
        files_ = {source, program};
        std::ofstream(source) << "#include <stdio.h>\n"
                                 "static const char s[] = "
                              << initializer
                              << ";\n"
                                 "int main(void)\n"
                                 "{\n"
                                 "    fwrite(s, 1, sizeof s - 1, stdout);\n"
                                 "    return 0;\n"
                                 "}\n";
        std::vector<std::string> args = flags;
        args.insert(args.end(), {"-x", compiler == "/usr/bin/g++" ? "c++" : "c", "-o", program,
                                 source});
        const testsupport::ChildResult built = testsupport::runProgram(compiler, args);
        EXPECT_TRUE(built.exited && built.exitStatus == 0) << built.err;
        const testsupport::ChildResult run = testsupport::runProgram(program, {});
        EXPECT_TRUE(run.exited && run.exitStatus == 0) << run.err;
        return run.out;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

// Every byte, plus the neighbours that decide between the escape forms.
std::string awkwardBytes()
{
    std::string text;
    for (int i = 0; i < 256; ++i)
        text += static_cast<char>(i);
    text += "\0"s "1\0"s "g\0"s "7\0"s "8\0"s "a\0"s "F\x01" "b\x7f" "e\xff" "f\xff" "0\xffz";
    text += "\"1'\\0\\x41?\?=?\?/?\?(?@\n\"\t1\f0\r\xe4\xf6";
    return text;
}

TEST_F(CLiteralCompileTest, EscapedStringReadsBackWithCc)
{
    const std::string text = awkwardBytes();
    const std::string literal = "\"" + kl::escapeCString(text, false) + "\"";
    EXPECT_EQ(compileAndRun("/usr/bin/cc", {}, literal), text);
    EXPECT_EQ(compileAndRun("/usr/bin/g++", {"-std=c++17"}, literal), text);
}

TEST_F(CLiteralCompileTest, StrictEscapingSurvivesTrigraphs)
{
    const std::string text = awkwardBytes();
    const std::string strict = "\"" + kl::escapeCString(text, true) + "\"";
    EXPECT_EQ(compileAndRun("/usr/bin/cc", {"-std=c11", "-w"}, strict), text);
    // Without strict mode trigraph replacement changes the text.
    EXPECT_NE(compileAndRun("/usr/bin/cc", {"-std=c11", "-w"}, kl::quoteCString(text, '"')), text);
}

TEST_F(CLiteralCompileTest, QuotedCStringReadsBack)
{
    const std::string text = awkwardBytes() + "\nlast line\n";
    EXPECT_EQ(compileAndRun("/usr/bin/cc", {}, kl::writeQuotedCString(text, false)), text);
    EXPECT_EQ(compileAndRun("/usr/bin/g++", {"-std=c++17"}, kl::writeQuotedCString(text, true)),
              text);
}

TEST_F(CLiteralCompileTest, QuotedCharsReadBack)
{
    std::string all;
    std::string initializer = "{";
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
        initializer += kl::quoteChar(static_cast<char>(i), '\'') + ", ";
    }
    initializer += "0}";
    EXPECT_EQ(compileAndRun("/usr/bin/cc", {}, initializer), all);
    EXPECT_EQ(compileAndRun("/usr/bin/g++", {"-std=c++17"}, initializer), all);
}

} // namespace
