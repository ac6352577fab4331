#pragma once

#include "bus/fastram/FastRAM.h"

#include <cstddef>
#include <string>
#include <vector>

namespace FastRAM {

struct ConfigurationResult {
    std::vector<Message> messages;
    // Some line failed, or the file could not be opened; the caller ends the process.
    bool failed = false;
};

// Applies the lines of a configuration text to `service`; `path` names the file in the closing error.
ConfigurationResult applyConfiguration(BusMaster& service, const char* text, size_t size, const std::string& path);
// Reads and applies the file at `path`.
ConfigurationResult readConfigurationFile(BusMaster& service, const std::string& path);
// Writes the messages to their streams, in order.
void printMessages(const std::vector<Message>& messages);

} // namespace FastRAM
