#pragma once

#include <string>
#include <vector>

namespace kl::platform {

// Starts argv[0] (looked up on PATH) with these words and `environment`, no shell, in a session of its
// own, with the default signal handling and mask, standard input and output on /dev/null and no
// other descriptor of this process. The lookup reads the process's PATH: the caller holds the
// environment lock (QZEnvironmentVariables::with_environment hands out the block under it). Nobody
// waits for the program: a thread of its own reaps it when it ends. False when it could not be
// started.
bool spawnDetached(const std::vector<std::string>& argv, char* const* environment);

} // namespace kl::platform
