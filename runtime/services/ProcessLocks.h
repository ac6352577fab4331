#pragma once

#include "runtime/platform/HostMutex.h"

// Locks every module of the process shares: each lives in the process singleton table under its
// type name, so a library that carries its own copy of the runtime takes the program's lock.

// Guards the environment functions of QZEnvironmentVariables.
struct EnvMutex {
    kl::HostMutex mutex;
};

// Guards library loading (kl::loadLibrary).
struct DlMutex {
    kl::HostMutex mutex;
};
