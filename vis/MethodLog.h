#pragma once

#include <string>

// Traces entry to and exit from a scope on standard output, indented by the depth of the traces
// around it.
class MethodLog {
public:
    explicit MethodLog(const char* name);
    ~MethodLog();
    MethodLog(const MethodLog&) = delete;
    MethodLog& operator=(const MethodLog&) = delete;

private:
    std::string name_;
};
