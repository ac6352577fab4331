#include "selk/SelkLog.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace selk::r0master;

TEST(SelkLog, LinesOfThreadsDoNotInterleave)
{
    constexpr int kLines = 2000;
    constexpr int kRounds = 5;
    testsupport::ChildResult child = testsupport::runInChild([] {
        SelkLogChannel a("framework.A");
        SelkLogChannel b("SelkFunctionDecoder");
        // The three start together, a few times over: threads that happen to share one core seldom meet
        // inside a line.
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int> ready{0};
            auto together = [&ready] {
                ++ready;
                while (ready.load() < 3)
                    std::this_thread::yield();
            };
            const int from = round * kLines;
            std::thread first([&] {
                together();
                for (int i = from; i < from + kLines; ++i)
                    selkLogInfo(a, "first %d\n", i);
            });
            std::thread second([&] {
                together();
                for (int i = from; i < from + kLines; ++i)
                    selkLogError(b, "second %d\n", i);
            });
            // Lines the rest of the process prints itself, without the log, come whole too.
            std::thread plain([&] {
                together();
                for (int i = from; i < from + kLines; ++i) {
                    std::printf("plain %d\n", i);
                    std::fflush(stdout);
                }
            });
            first.join();
            second.join();
            plain.join();
        }
        selkLogWarning(a, "no line end");
        selkLogInfo(b, "next\n");
    });
    ASSERT_TRUE(child.exited && child.exitStatus == 0);
    std::istringstream lines(child.out);
    std::string line;
    int firsts = 0;
    int seconds = 0;
    int plains = 0;
    std::vector<std::string> torn;
    while (std::getline(lines, line)) {
        // Each thread's lines come whole and in its own order.
        if (line == "selkLogInfo: framework.A first " + std::to_string(firsts))
            ++firsts;
        else if (line == "selkLogError: SelkFunctionDecoder second " + std::to_string(seconds))
            ++seconds;
        else if (line == "plain " + std::to_string(plains))
            ++plains;
        else if (line != "selkLogWarning: framework.A no line endselkLogInfo: SelkFunctionDecoder next")
            torn.push_back(line);
    }
    EXPECT_TRUE(torn.empty()) << torn.size() << " torn lines, the first: " << torn.front();
    EXPECT_EQ(firsts, kLines * kRounds);
    EXPECT_EQ(seconds, kLines * kRounds);
    EXPECT_EQ(plains, kLines * kRounds);
}

} // namespace
