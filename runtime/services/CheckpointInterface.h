#pragma once

#include "runtime/core/CAInterface.h"
#include "runtime/services/StreamInterface.h"

namespace cp {

// A component's checkpoint object as the engine sees it.
class CheckpointInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "CheckpointInterface0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual bool save(StreamInterface* store) = 0;
    virtual bool restore(StreamInterface* store) = 0;
};

} // namespace cp
