#include "debug/VEXILogger.h"

#include <atomic>
#include <new>

namespace VEXI2Logger {

namespace {
std::atomic<VEXILoggerMaker> g_maker{nullptr};
}

void installVEXILoggerMaker(VEXILoggerMaker maker)
{
    g_maker.store(maker);
}

eslapi::VEXI* makeVEXILogger(eslapi::VEXI* target, const std::string& name, const std::string& parameterFile)
{
    VEXILoggerMaker maker = g_maker.load();
    if (maker == nullptr)
        return nullptr;
    try {
        return maker(target, name, parameterFile);
    } catch (const VEXILoggerException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace VEXI2Logger
