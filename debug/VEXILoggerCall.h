#pragma once

#include "debug/VEXILogger.h"

namespace VEXI2Logger {

template <class Before, class Forward, class Learn, class After, class Prepare>
auto VEXILogger::logged(const char* logName, unsigned id, Before&& before, Forward&& forward, Learn&& learn,
                        After&& after, Prepare&& prepare) -> decltype(forward())
{
    uint32_t n = 0;
    {
        kl::NamedLock guard(lock_, "call log");
        n = writer_->startCallRun(logName);
        prepare();
        if (inParams_ && selected(id)) {
            writer_->writeTag("in_params", true, true);
            before(*writer_);
            writer_->writeTag("in_params", false, true);
        }
        writer_->writeTail(false, logName);
    }
    auto result = forward();
    kl::NamedLock guard(lock_, "call log");
    learn(result);
    const std::string end = writer_->resumeCall(n, logName);
    if (selected(id))
        after(*writer_, result);
    writer_->writeTag(end, false, true);
    writer_->writeTail(true, "");
    return result;
}

} // namespace VEXI2Logger
