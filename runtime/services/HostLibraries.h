#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// Host library loading, module file names and error texts. Nothing here
// throws: failures give null handles, empty texts or error codes (0 is success).
namespace kl {

struct LibraryTag;
using LibraryHandle = LibraryTag*;

// Loads under the process-wide library-loading lock; null for an empty path. A library kept
// loaded stays mapped after freeLibrary, so objects it handed out outlive its handle.
LibraryHandle loadLibrary(const std::string& path, bool keepLoaded = false);
// Tries the directory of the module holding `address`, then the executable's
// directory, then the bare name; null after logging the three error texts.
LibraryHandle loadLibraryBesideModule(const void* address, const std::string& name, std::ostream& log);
bool freeLibrary(LibraryHandle handle);
void* getProcAddress(LibraryHandle handle, const char* symbol);
// A symbol exported by the program's own executable.
void* getProcAddressInProcess(const char* symbol);

uint32_t executableFileName(std::string& name);
// 6 for a null address.
uint32_t moduleFileName(const void* address, std::string& name);
uint32_t moduleFileName(LibraryHandle handle, std::string& name);
// The directory part of a path, ending with a separator; empty when it has none.
std::string directoryOf(const std::string& path);
uint32_t executableDirectory(std::string& directory);
uint32_t moduleDirectory(const void* address, std::string& directory);

// The exported symbol containing the address and the offset into it.
bool symbolForAddress(const void* address, std::string& name, uint64_t& displacement);

// The system's message for the code, or "Failed to translate error".
std::string systemErrorText(uint32_t code);
std::string lastErrorText();

} // namespace kl
