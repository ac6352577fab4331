/*
 * Logs one forwarded call as an opening part and a closing part. The log lock is held for each
 * part but not while the call itself runs, so other calls can log in between; the call number ties
 * the two parts together.
 */
#pragma once

#include "debug/VEXILogger.h"

namespace VEXI2Logger {

enum class VEXIDetailKind { callback, disassembler, none };

// One logged call through a callback or disassembler wrapper, in the call logger's log and numbering.
// A traceless call leaves nothing in the log unless it is selected.
template <class Before, class Forward, class After>
auto wrappedCall(VEXILogger& logger, const char* logName, uint64_t address, VEXIDetailKind kind, unsigned id,
                 bool traceless, Before&& before, Forward&& forward, After&& after) -> decltype(forward())
{
    // Asked anew for each part, because the selection or the call window may change while the call
    // runs. Expects the log lock to be held.
    auto selected = [&]() {
        bool on = false;
        if (kind == VEXIDetailKind::callback)
            on = logger.callbackDetail(id);
        else if (kind == VEXIDetailKind::disassembler)
            on = logger.disassemblerDetail(id);
        return on && logger.isCallInWindow();
    };
    VEXI2LoggerXmlGenRun& w = logger.writer();
    // Stays 0 when the opening part is not written.
    uint32_t n = 0;
    {
        kl::NamedLock guard(logger.lock(), "call log");
        if (!traceless || selected()) {
            w.startCall(logName);
            w.nextCallNumber();
            if (address != 0)
                w.beginCall(logName, address);
            else
                w.beginCall(logName);
            n = w.callNumber();
            if (logger.isInParamsLogging() && selected()) {
                w.writeTag("in_params", true, true);
                before(w);
                w.writeTag("in_params", false, true);
            }
            w.writeTail(false, logName);
        }
    }
    auto result = forward();
    kl::NamedLock guard(logger.lock(), "call log");
    const bool now = selected();
    if (!traceless || now) {
        // Other calls may have written since the opening part, so the writer is taken back to call
        // n before the results follow.
        const std::string end = w.resumeCall(n, logName);
        if (now)
            after(w, result);
        w.writeTag(end, false, true);
        w.writeTail(true, "");
    }
    return result;
}

} // namespace VEXI2Logger
