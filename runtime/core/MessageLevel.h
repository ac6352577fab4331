#pragma once

namespace kl {

// The prefix a component message of the level is printed with; levels outside
// -2 (fatal) to 2 (debug) have none.
const char* messageLevelPrefix(int level);

} // namespace kl
