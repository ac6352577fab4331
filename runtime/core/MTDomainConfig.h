#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kl {

// One name(argument, ...) item of a thread-domain tool configuration, with the
// offsets of the name and of each argument in the substituted text.
struct MTDomainToolSetting {
    std::string name;
    uint64_t position = 0;
    std::vector<std::pair<std::string, uint64_t>> arguments;
};

// The thread-domain configuration of one component instance, as its constructor reads it.
struct MTDomainConfig {
    std::string toolConfig;
    std::string substitutedToolConfig;
    std::vector<MTDomainToolSetting> toolSettings;
    bool error = false;
};

} // namespace kl
