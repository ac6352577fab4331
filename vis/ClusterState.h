#pragma once

#include "vis/Cui.h"

#include <cstdint>

// One section of the visualisation's status panel: a processor cluster (or the SCP or MCP) with its
// title, its total and, per core, a label, a count and a run-state icon. The entry owns its display
// objects; it is created empty (no cores, no display objects) and set up by init.
class ClusterState {
public:
    static constexpr uint32_t kMaxCores = 4;

    ClusterState() = default;
    ~ClusterState();
    ClusterState(const ClusterState&) = delete;
    ClusterState& operator=(const ClusterState&) = delete;

    // Stores the entry's identity; with diagnostics 4 traces the call on standard output. Clears the
    // display-object references, the core states and the counters.
    void init(int32_t index, uint32_t numCores, const char* name, int32_t diagnostics);

    int32_t index = 0;
    const char* name = nullptr;
    uint32_t numCores = 0;
    Cui* nameLabel = nullptr;
    Cui* totalsLabel = nullptr;
    Cui* totalCount = nullptr;
    Cui* coreLabel[kMaxCores] = {};
    Cui* coreCount[kMaxCores] = {};
    Cui* coreDisplay[kMaxCores] = {};
    uint32_t coreState[kMaxCores] = {};
    uint64_t totalInstructions = 0;
    uint64_t deltaInstructions = 0;
    uint64_t instructionsPerSecond = 0;
    bool running = false;
    int32_t diagnostics = 0;
};
