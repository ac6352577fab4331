#pragma once

#include <string>

namespace kl::platform {

// Opens a shared library; local keeps its symbols out of the global namespace, keepLoaded
// leaves it mapped after its last close. Null on failure (libraryError() tells why).
void* openLibrary(const char* path, bool local = true, bool keepLoaded = false);
bool closeLibrary(void* handle);
// Leaves a library that is already open under this path mapped after its last close; false when it
// is not open.
bool keepLibraryLoaded(const char* path);
void* findSymbol(void* handle, const char* name);
// The symbol in any module of the process (the process's own first).
void* findSymbolInProcess(const char* name);
// The symbol only when the executable itself exports it.
void* findSymbolInExecutable(const char* name);
std::string libraryError();

// Path of the module (executable or shared library) that holds the address; empty when none.
std::string modulePathOf(const void* address);
std::string executablePath();
// Path of the module a handle of openLibrary refers to; empty when unknown.
std::string libraryPath(void* handle);
// The symbol nearest below the address, demangled; empty when unknown.
std::string symbolNameOf(const void* address);
// The exported symbol that contains the address: its raw name and start.
bool symbolAt(const void* address, std::string& name, const void*& start);

} // namespace kl::platform
