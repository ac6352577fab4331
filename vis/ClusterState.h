#pragma once

#include <cstdint>

class Clabel;
class Cicount;
class CoreStateDisplay;
class CoreStateIcon;
class VisRenderRegion;

// One section of the visualisation's status panel: a processor cluster (or the SCP or MCP) with its
// title, its total and, per core, a label, a count and a run-state icon. The entry owns its widgets;
// it is created empty (no cores, no widgets) and set up by init.
class ClusterState {
public:
    static constexpr uint32_t kMaxCores = 4;

    ClusterState() = default;
    ~ClusterState();
    ClusterState(const ClusterState&) = delete;
    ClusterState& operator=(const ClusterState&) = delete;

    // Stores the entry's identity; with diagnostics 4 traces the call on standard output. Clears the
    // widget references, the core states and the counters.
    void init(int32_t index, uint32_t numCores, const char* name, int32_t diagnostics);
    // Remakes the section's widgets from panel row startRow on and answers the first free row; an
    // entry without cores makes nothing and answers 0.
    uint32_t createWidgets(VisRenderRegion* region, uint32_t startRow, CoreStateIcon* const* icons);
    // Shows the total (or the rate) and the cores' run states.
    void redraw_values(bool showTotals);
    // Deletes the section's widgets: title, totals, count, then core by core.
    void deleteWidgets();
    // The counters, rates, running flag and core states become 0.
    void clearCounters();

    int32_t index = 0;
    const char* name = nullptr;
    uint32_t numCores = 0;
    Clabel* nameLabel = nullptr;
    Clabel* totalsLabel = nullptr;
    Cicount* totalCount = nullptr;
    Clabel* coreLabel[kMaxCores] = {};
    Cicount* coreCount[kMaxCores] = {};
    CoreStateDisplay* coreDisplay[kMaxCores] = {};
    uint32_t coreState[kMaxCores] = {};
    uint64_t totalInstructions = 0;
    uint64_t deltaInstructions = 0;
    uint64_t instructionsPerSecond = 0;
    bool running = false;
    int32_t diagnostics = 0;
};
