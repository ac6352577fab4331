#pragma once

#include "debug/VEXI.h"

#include <stdexcept>
#include <string>

namespace VEXI2Logger {

class VEXILogger;

// Raised by the call logger's constructor, for example for a null target.
class VEXILoggerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes a call logger in front of `target`: every call is logged and passed on. `parameterFile` selects
// the logged call range (empty: all calls). The caller owns the result and deletes it as an eslapi::VEXI.
using VEXILoggerMaker = eslapi::VEXI* (*)(eslapi::VEXI* target, const std::string& name,
                                          const std::string& parameterFile);

// The call-log writer installs its maker; null removes it.
void installVEXILoggerMaker(VEXILoggerMaker maker);
// A new logger, or null when no maker is installed or the maker refused.
eslapi::VEXI* makeVEXILogger(eslapi::VEXI* target, const std::string& name, const std::string& parameterFile);

} // namespace VEXI2Logger
