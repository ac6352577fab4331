#pragma once

#include "runtime/core/Delegate.h"

#include <cstdint>
#include <string>

namespace kl {

// Entry types of the register access delegates; each returns an access result.
using VEXIRegValueReadFn = uint32_t (*)(void* object, void* value, uint8_t* buffer, bool doSideEffects);
using VEXIRegValueWriteFn = uint32_t (*)(void* object, void* value, const uint8_t* buffer, bool doSideEffects);
using VEXIRegIdReadFn = uint32_t (*)(void* object, uint32_t id, uint8_t* buffer, bool doSideEffects);
using VEXIRegIdWriteFn = uint32_t (*)(void* object, uint32_t id, const uint8_t* buffer, bool doSideEffects);
using VEXIRegIdReadStringFn = uint32_t (*)(void* object, uint32_t id, std::string& text, bool doSideEffects);
using VEXIRegIdWriteStringFn = uint32_t (*)(void* object, uint32_t id, const std::string& text, bool doSideEffects);

// One debug register as a component declares it. Every access function
// returns an access result: 0 success, 1 to 11 a debug-interface status.
struct VEXIRegisterEntry {
    const char* name;
    const char* groups; // comma-separated group names
    uint32_t id;
    uint32_t bitsWide;
    uint32_t display;
    const char* description;
    uint32_t access;
    Delegate read;  // (value pointer, byte buffer, side-effect flag)
    Delegate write; // (value pointer, byte buffer, side-effect flag)
    void* value; // the integer of the register's width, or a std::string for STRING; may be null
    uint8_t hasSideEffects;
    uint32_t lsbOffset;
    uint8_t isPipeStageField;
    const char* fpFormat;
    uint32_t numSymbols;
    const char* const* symbols;
    uint8_t groupIsPseudo;
    uint8_t hasExtendedAccess; // the delegates come from a separate VEXIRegisterDelegates
    int32_t compoundId;        // -1 for none
    Delegate readBytes;        // (register id, byte buffer, side-effect flag)
    Delegate readString;       // (register id, text, side-effect flag)
    Delegate writeBytes;       // (register id, byte buffer, side-effect flag)
    Delegate writeString;      // (register id, text, side-effect flag)
    int32_t dwarfIndex;        // -1 for none
    uint32_t extra0;
    uint32_t extra1;
    uint8_t extraFlag;
    uint8_t canReadBreak;
    uint8_t canWriteBreak;
};

// The storage and access functions of a register, kept apart from its entry
// when the entry says so; they replace the entry's own.
struct VEXIRegisterDelegates {
    void* value;
    Delegate read;
    Delegate write;
    Delegate readBytes;
    Delegate readString;
    Delegate writeBytes;
    Delegate writeString;
};

// Marks the read a register write makes of the bits it keeps (on this thread): that read is part of the
// write, not a debugger's read of its own, so it reports nothing and changes nothing.
class VEXIKeptBitsRead {
public:
    VEXIKeptBitsRead();
    ~VEXIKeptBitsRead();
    VEXIKeptBitsRead(const VEXIKeptBitsRead&) = delete;
    VEXIKeptBitsRead& operator=(const VEXIKeptBitsRead&) = delete;
    static bool active();

private:
    bool outer_;
};

} // namespace kl
