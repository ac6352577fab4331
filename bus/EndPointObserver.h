#pragma once

#include "bus/Channel.h"

namespace pv {

// A handler that a remap decision puts on the route of the channel being built, in front of the end point.
template <class A>
class EndPointObserver : public Channel<A>::Handler {
public:
    // The channel's route through this observer now ends at its end point.
    virtual void endPointReached(Channel<A>* channel) { (void)channel; }
    void routeComplete(Channel<A>* channel) override { endPointReached(channel); }
    // True: the channel records the 4 KiB page base of the access when this observer joins it.
    virtual bool needsPageBase() const { return false; }
};

} // namespace pv
