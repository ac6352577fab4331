#include "vis/ClusterState.h"

#include <cstdio>

ClusterState::~ClusterState()
{
    delete nameLabel;
    delete totalsLabel;
    delete totalCount;
    for (uint32_t core = 0; core < kMaxCores; ++core) {
        delete coreLabel[core];
        delete coreCount[core];
        delete coreDisplay[core];
    }
}

void ClusterState::init(int32_t index_, uint32_t numCores_, const char* name_, int32_t diagnostics_)
{
    index = index_;
    numCores = numCores_;
    name = name_;
    diagnostics = diagnostics_;
    if (diagnostics == 4)
        std::printf("ClusterState::init(index=%d, name=%s, num_cores=%u)\n", index, name != nullptr ? name : "",
                    numCores);
    nameLabel = totalsLabel = totalCount = nullptr;
    for (uint32_t core = 0; core < kMaxCores; ++core) {
        coreLabel[core] = coreCount[core] = coreDisplay[core] = nullptr;
        coreState[core] = 0;
    }
    totalInstructions = deltaInstructions = instructionsPerSecond = 0;
    running = false;
}
