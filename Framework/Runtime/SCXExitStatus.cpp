#include "Framework/Runtime/SCXExitStatus.h"

#include <atomic>
#include <cstring>

namespace scx {

namespace {

class ExitStatusRecord : public ExitStatusInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (ifName == nullptr || minRev > IFREVISION())
            return nullptr;
        if (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0)
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = IFREVISION();
        return this;
    }
    void setExitStatus(int status) override { status_.store(status); }
    int exitStatus() override { return status_.load(); }

private:
    std::atomic<int> status_{0};
};

} // namespace

ExitStatusInterface* exit_status_record()
{
    static ExitStatusRecord record;
    return &record;
}

int program_exit_status()
{
    return exit_status_record()->exitStatus();
}

int process_exit_status(int programStatus)
{
    if (programStatus == 0)
        return 0;
    const int lowByte = programStatus & 0xFF;
    return lowByte != 0 ? lowByte : 1;
}

} // namespace scx
