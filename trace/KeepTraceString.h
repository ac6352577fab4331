#pragma once

namespace kl {

// Keeps a text made with new[] until the process ends, then frees it; returns it.
char* keepTraceString(char* text);

} // namespace kl
