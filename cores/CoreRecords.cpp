/*
 * Supplies the component factory with a core's record, combining a fixed type and description with
 * four semihosting address parameters.
 */
#include "cores/CoreRecords.h"

#include "debug/BasicTargetInfo.h"

namespace tavcores {

namespace {

constexpr const char* kCoreType = "TAV_Pellix-K2";
constexpr const char* kCoreDescription = "Processor core";

class CoreInfo : public BasicTargetInfo {
public:
    void initialise() override
    {
        setCoreInfo(kCoreType, kCoreDescription, nullptr);
        addIntParameter("semihosting-heap_base", 0, 0xFFFFFFFF, 0, false, "Virtual address of heap base");
        addIntParameter("semihosting-heap_limit", 0, 0xFFFFFFFF, 0, false, "Virtual address of top of heap");
        addIntParameter("semihosting-stack_base", 0, 0xFFFFFFFF, 0, false,
                        "Virtual address of base of descending stack");
        addIntParameter("semihosting-stack_limit", 0, 0xFFFFFFFF, 0, false, "Virtual address of stack limit");
    }
};

} // namespace

const kl::ComponentInfoRecord* coreRecord(uint32_t index)
{
    // One CoreInfo, constructed on the first call and kept until exit, serves every index, so
    // callers borrow the pointer and must not free it.
    static CoreInfo info;
    return info.getCoreComponentInfo(index);
}

} // namespace tavcores
