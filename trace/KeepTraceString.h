#pragma once

namespace kl {

// Keeps a text made with new[] for the rest of the process, whichever module asks; returns it.
char* keepTraceString(char* text);

// Makes the process's list of kept texts (room for 4000) unless it exists.
void createKeptTraceStringList();

} // namespace kl
