#pragma once

#include "runtime/services/BaseCheckpoint.h"

#include <cstdint>

namespace tavcores {

class Cluster;
class Semihosting;

// The cluster's checkpoint object, offered by the cluster's debug target: stream "cluster" holds the
// cluster's time and the private block, streams "cpu0" .. "cpu3" one core and its semihosting each.
// A restore that fails changes nothing.
class ClusterCheckpoint : public cp::BaseCheckpoint {
public:
    ClusterCheckpoint(eslapi::CAInterface* owner, Cluster& cluster);
    ~ClusterCheckpoint() override;

    void serializeState(cp::StreamInterface* store, int32_t mode) override;

private:
    // Stream "cluster": the cluster's time, whether its program ended, the private block.
    void describeCluster(cp::SerializationInterface* s);
    // Stream "cpuN": the core, then the given semihosting (the core's own, or a stand-in on restore).
    void describeCore(unsigned index, cp::SerializationInterface* s, Semihosting& semihosting);
    // All but semihosting, in one serializer: the copy a failed restore puts back.
    void describeMachine(cp::SerializationInterface* s);

    Cluster& cluster_;
};

} // namespace tavcores
