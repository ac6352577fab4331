#pragma once

#include <string>
#include <vector>

namespace kl::platform {

// Starts argv[0] (looked up on PATH) with these words, no shell, in a session of its own, with the
// default signal handling and mask, standard input and output on /dev/null and no other descriptor
// of this process. Nobody waits for it: a thread of its own reaps it when it ends. False when it
// could not be started.
bool spawnDetached(const std::vector<std::string>& argv);

} // namespace kl::platform
