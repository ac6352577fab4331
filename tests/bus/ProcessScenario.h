#pragma once

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// A scenario that configures process-wide state from its environment runs in a fresh process: its driver
// re-runs this program with the scenario selected and the variable below set; run any other way it is skipped.
namespace processscenario {

constexpr const char* kVariable = "TOLVEX_BUS_PROCESS_SCENARIO";

inline testsupport::ChildResult run(const std::string& suite, const std::string& name, std::vector<std::string> env)
{
    env.push_back(std::string(kVariable) + "=1");
    // A fault passed on must reach the default action, not a sanitizer's report.
    for (const char* variable : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(variable);
        env.push_back(std::string(variable) + "=" + (options != nullptr ? std::string(options) + ":" : "") +
                      "handle_segv=0");
    }
    return testsupport::runProgram("/proc/self/exe", {"--gtest_filter=" + suite + "." + name}, env);
}

inline bool passed(const testsupport::ChildResult& result)
{
    return result.exited && result.exitStatus == 0 && result.out.find("[  PASSED  ] 1 test") != std::string::npos;
}

} // namespace processscenario

#define PROCESS_SCENARIO(suite, name)                                                                                  \
    void scenario_##suite##_##name();                                                                                  \
    TEST(suite, name)                                                                                                  \
    {                                                                                                                  \
        if (std::getenv(processscenario::kVariable) == nullptr)                                                        \
            GTEST_SKIP() << "run in its own process by its driver test";                                               \
        scenario_##suite##_##name();                                                                                   \
    }                                                                                                                  \
    void scenario_##suite##_##name()
