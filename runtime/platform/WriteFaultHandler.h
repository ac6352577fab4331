#pragma once

#include <cstdint>
#include <signal.h>

// The process-wide hook for write faults on protected pages, and what its users
// need around it.
namespace kl::platform {

// Runs on the faulting thread inside the signal handler, so it may only use
// atomics, page protection and thread yields. Answers true to run the faulting
// write again.
using WriteFaultCallback = bool (*)(uintptr_t address);

// Installs the SIGSEGV handler with the callback; later calls change nothing
// and answer true. False (errno set) when the host refuses. Faults the callback
// declines, read faults, faults in the first page and signals sent by a process
// go to the action that was installed before.
bool installWriteFaultHandler(WriteFaultCallback callback);

// Hands a SIGSEGV on to the action that was installed before a chained handler
// (the default action ends the process); async-signal-safe.
void passSignalOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context);

// True when another process traces this one (a debugger is attached).
bool debuggerAttached();

// Gives the processor to another thread; safe inside a signal handler.
void yieldThread();

// Writes the text to the error stream and aborts; safe inside a signal handler.
[[noreturn]] void signalSafeFatal(const char* const* parts, int count);

// The decimal text of a value in a caller's buffer of at least 21 bytes; safe
// inside a signal handler.
const char* signalSafeDecimal(uint64_t value, char* buffer);

} // namespace kl::platform
