/*
 * Prints one line on entry and one on exit, with an indent shared by every trace, so nested scopes
 * step right by four columns.
 */
#include "vis/MethodLog.h"

#include <cstdio>

namespace {

constexpr int kIndentStep = 4;
int g_indentation = 0;

} // namespace

MethodLog::MethodLog(const char* name) : name_(name)
{
    std::printf("%*s==Method entry== %s()\n", g_indentation, "", name_.c_str());
    g_indentation += kIndentStep;
}

MethodLog::~MethodLog()
{
    g_indentation -= kIndentStep;
    std::printf("%*s==Method exit==  %s()\n", g_indentation, "", name_.c_str());
}
