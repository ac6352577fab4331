#pragma once

#include <string>

namespace kl::platform {

// Opens a shared library; local keeps its symbols out of the global namespace.
// Null on failure (libraryError() tells why).
void* openLibrary(const char* path, bool local = true);
bool closeLibrary(void* handle);
void* findSymbol(void* handle, const char* name);
// The symbol in any module of the process (the process's own first).
void* findSymbolInProcess(const char* name);
std::string libraryError();

// Path of the module (executable or shared library) that holds the address; empty when none.
std::string modulePathOf(const void* address);
std::string executablePath();
// The symbol nearest below the address, demangled; empty when unknown.
std::string symbolNameOf(const void* address);

} // namespace kl::platform
