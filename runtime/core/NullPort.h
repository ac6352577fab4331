#pragma once

#include "runtime/core/Port.h"

namespace kl {

// The port a failed lookup returns: one per process, shared by every module
// through the process singleton table. It connects to nothing.
class NullPort : public Port {
public:
    static NullPort* instance();

    bool connect(Connectable* peer) override;
    bool connect(Connectable* peer, const EdgeLabelPtr& label) override;
    bool isCompatible(const Connectable* peer) const override;
};

} // namespace kl
