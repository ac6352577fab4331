#include "runtime/core/MessageLevel.h"

namespace kl {

const char* messageLevelPrefix(int level)
{
    switch (level) {
    case -2: return "FATAL ERROR: ";
    case -1: return "ERROR: ";
    case 0: return "WARNING: ";
    case 1: return "INFO: ";
    case 2: return "DEBUG: ";
    default: return "";
    }
}

} // namespace kl
