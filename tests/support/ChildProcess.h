#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// What a function run in a forked child printed and how the child ended.
struct ChildResult {
    bool exited = false;   // ended through exit() or by returning
    int exitStatus = -1;   // valid when exited
    int signal = 0;        // the terminating signal otherwise
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs body in a forked child with standard output and error captured. A body
// that returns ends the child with status 0.
ChildResult runInChild(const std::function<void()>& body);

// Runs a program with arguments (no shell) and an optional extra environment
// entry, capturing its output the same way.
ChildResult runProgram(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv = {});

} // namespace testsupport
