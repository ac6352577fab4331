#pragma once

// The library's own debug-interface classes are exported beside CreateVEXIBroker; the
// version script of vexi_system keeps everything else local.
#define VEXI_SYSTEM_EXPORT __attribute__((visibility("default")))
