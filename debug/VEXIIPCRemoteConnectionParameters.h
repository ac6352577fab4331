#pragma once

#include "debug/VEXIRecords.h"

#include <cstdint>

// The parameters of the built-in remote-connection plug-in's factory, in id order; all init-time.
namespace VEXIIPCRemoteConnection {

constexpr uint32_t kParameterCount = 4;
constexpr int64_t kDefaultPort = 31627;

extern const eslapi::VEXIParameterInfo_t parameterInfos[kParameterCount];

} // namespace VEXIIPCRemoteConnection
