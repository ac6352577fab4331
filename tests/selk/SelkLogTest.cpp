#include "selk/SelkLog.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace selk::r0master;

TEST(SelkLog, LinesOfThreadsDoNotInterleave)
{
    testsupport::ChildResult child = testsupport::runInChild([] {
        SelkLogChannel a("framework.A");
        SelkLogChannel b("SelkFunctionDecoder");
        std::thread first([&] {
            for (int i = 0; i < 200; ++i)
                selkLogInfo(a, "first %d\n", i);
        });
        std::thread second([&] {
            for (int i = 0; i < 200; ++i)
                selkLogError(b, "second %d\n", i);
        });
        first.join();
        second.join();
        selkLogWarning(a, "no line end");
        selkLogInfo(b, "next\n");
    });
    ASSERT_TRUE(child.exited && child.exitStatus == 0);
    std::istringstream lines(child.out);
    std::string line;
    int firsts = 0;
    int seconds = 0;
    while (std::getline(lines, line)) {
        // Each thread's lines come whole and in its own order.
        if (line == "selkLogInfo: framework.A first " + std::to_string(firsts))
            ++firsts;
        else if (line == "selkLogError: SelkFunctionDecoder second " + std::to_string(seconds))
            ++seconds;
        else
            EXPECT_EQ(line, "selkLogWarning: framework.A no line endselkLogInfo: SelkFunctionDecoder next");
    }
    EXPECT_EQ(firsts, 200);
    EXPECT_EQ(seconds, 200);
}

} // namespace
