// The object type the registry tests share between modules and processes.
#pragma once

#include "runtime/services/ProcessSingletonPointer.h"

#include <cstdint>

struct SysprimsSharedObject {
    static constexpr uint64_t kMarker = 0x5ee0'ca11'ab1e'0001ULL;

    SysprimsSharedObject() : marker(kMarker) { ++constructed; }
    ~SysprimsSharedObject() { ++destroyed; }

    uint64_t marker;
    uint64_t payload[64] = {};

    // Per module: each module carries its own copy.
    static inline int constructed = 0;
    static inline int destroyed = 0;
};

template <>
struct ProcessSingleton::Traits<SysprimsSharedObject> {
    static constexpr const char* name = "SysprimsSharedObject";
    static constexpr uint64_t size = sizeof(SysprimsSharedObject);
};
