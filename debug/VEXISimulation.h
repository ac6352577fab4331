#pragma once

#include "debug/VEXI.h"
#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace eslapi {

class VEXISimulationCallback;

// One running simulation as a debugger sees it: its targets and the callbacks told of its end.
class VEXISimulation : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXISimulation2"; }
    static if_rev_t IFREVISION() { return 0; }

    // Ends one debugger's use; shutdown asks for the simulation to end as well.
    virtual void Release(bool shutdown) = 0;
    virtual void AddCallbackObject(VEXISimulationCallback* callbackObj) = 0;
    virtual void RemoveCallbackObject(VEXISimulationCallback* callbackObj) = 0;
    // Copies of the target descriptions from startIndex on, into the caller's array.
    virtual VEXIReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                        VEXITargetInfo_t* targetInfos, uint32_t* actualNumberOfTargetInfos) = 0;
    // Null for an id without a debug interface.
    virtual VEXI* GetTarget(uint32_t id) = 0;
};

} // namespace eslapi
