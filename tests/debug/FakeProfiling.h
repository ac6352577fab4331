// A profiling interface for the server's tests.
#pragma once

#include "debug/VEXIProfiling.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace profilingtest {

// Records what each profiling operation got and answers from fixed data: every status is 0x40 plus
// the operation's slot, so a reply shows which operation answered it.
struct Profiling : eslapi::VEXIProfiling {
    using R = eslapi::VEXIReturn_t;
    // For example, slot 7 gives 0x47. The cast lets a status carry numbers that need no enumerator
    // of their own.
    static R st(uint32_t slot) { return static_cast<R>(0x40 + slot); }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    R VEXIProfileSetup(uint32_t word, uint32_t count, const eslapi::VEXIProfileSetup_t* s) override
    {
        // Each assignment replaces the previous record, so got describes the latest call that
        // wrote it.
        got = {word, count};
        // Copies the entries, so they can be inspected after the caller's array is gone; s must
        // point to count entries.
        setups.assign(s, s + count);
        return st(2);
    }
    R VEXIProfileControl(uint32_t value) override
    {
        got = {value};
        return st(3);
    }
    R VEXIProfileTraceControl(uint32_t a, uint32_t b, uint32_t c) override
    {
        got = {a, b, c};
        return st(4);
    }
    // Shared by the execution and memory queries, with base choosing both the data and the slot: 7
    // gives the values 7 and 8 with status 0x45, any other base gives status 0x46. Two values are
    // written whatever desired says, so the array needs room for two.
    R execution(uint32_t* total, uint32_t start, uint32_t desired, uint32_t* actual, uint64_t* values, uint64_t base)
    {
        got = {start, desired};
        *total = 10;
        *actual = 2;
        values[0] = base;
        values[1] = base + 1;
        return st(base == 7 ? 5 : 6);
    }
    R VEXIProfileGetExecution(uint32_t* t, uint32_t s, uint32_t d, uint32_t* a, uint64_t* v) override
    {
        return execution(t, s, d, a, v, 7);
    }
    R VEXIProfileGetMemory(uint32_t* t, uint32_t s, uint32_t d, uint32_t* a, uint64_t* v) override
    {
        // A base that needs 33 bits: cut to 32 bits it would arrive as 0.
        return execution(t, s, d, a, v, 0x100000000ull);
    }
    R VEXIProfileGetTrace(uint32_t start, uint32_t desired, uint32_t* actual, eslapi::VEXIProfileTraceEntry_t* e) override
    {
        got = {start, desired};
        // Three entries are written regardless of desired; the last is 2, 22 and 0x80000002. The
        // top bit of the low half is set, so a sign extension to 64 bits would change the value.
        for (uint32_t i = 0; i < 3; ++i)
            e[i] = {i, 20 + i, 0x80000000ull + i};
        *actual = 3;
        return st(7);
    }
    R VEXIProfileGetRegAccesses(uint32_t word, uint32_t count, eslapi::VEXIProfileRegAccess_t* r,
                                uint32_t* actual) override
    {
        got = {word, count};
        // Taken before the array is changed, so regs shows what the caller sent and the 99 below
        // appears only in the reply.
        regs.assign(r, r + count);
        r[0].value0 = 99;
        *actual = count;
        return st(8);
    }
    // The four setters with a result answer 31, 32, 33 and 34, so each result can be traced to its
    // operation.
    R VEXIProfileSetRegAccesses(uint32_t word, uint32_t count, const eslapi::VEXIProfileRegAccess_t* r,
                                uint32_t* result) override
    {
        got = {word, count};
        regs.assign(r, r + count);
        *result = 31;
        return st(9);
    }
    R VEXIProfileGetMemAccesses(const eslapi::VEXIAddrComplete_t& address, uint32_t count,
                                eslapi::VEXIProfileMemAccess_t* r, uint32_t* actual) override
    {
        // The record holds 32-bit numbers, so only the low half of the address is kept.
        got = {address.overlay, address.location.spaceId, static_cast<uint32_t>(address.location.addr), count};
        // Every byte of the value differs, which makes swapped bytes or halves visible.
        r[0] = {0x1122334455667788ull, 1, 2};
        *actual = 1;
        return st(10);
    }
    R VEXIProfileSetMemAccesses(const eslapi::VEXIAddrComplete_t& address, uint32_t count,
                                const eslapi::VEXIProfileMemAccess_t* r, uint32_t* result) override
    {
        // Unlike the getter, this records the overlay and the count but not the space or address.
        got = {address.overlay, count};
        mems.assign(r, r + count);
        *result = 32;
        return st(11);
    }
    R VEXIProfileGetAddrExecutionFrequency(uint64_t address, uint32_t count, uint64_t* values,
                                           uint32_t* actual) override
    {
        // Only the low 32 bits of the address are recorded, here and in the setter below.
        got = {static_cast<uint32_t>(address), count};
        values[0] = 5;
        *actual = 1;
        return st(12);
    }
    R VEXIProfileSetAddrExecutionFrequency(uint64_t address, uint32_t count, const uint64_t* values,
                                           uint32_t* result) override
    {
        got = {static_cast<uint32_t>(address), count};
        frequencies.assign(values, values + count);
        *result = 33;
        return st(13);
    }
    // Leaves got alone, so the record of the preceding operation survives this call.
    R VEXIGetNumberOfInstructions(uint32_t* count) override
    {
        *count = 117;
        return st(14);
    }
    R VEXIProfileInitInstructionResultArray(uint32_t count, eslapi::VEXIInstructionResult_t* r,
                                            uint32_t* actual) override
    {
        got = {count};
        // One entry is filled whatever the count, so the array must hold at least one.
        r[0].instructionNumber = 3;
        std::strcpy(r[0].text0, "addi");
        std::strcpy(r[0].text1, "add immediate");
        r[0].frequency = 4;
        *actual = 1;
        return st(15);
    }
    R VEXIProfileGetInstructionExecutionFrequency(uint32_t count, eslapi::VEXIInstructionResult_t* r,
                                                  uint32_t* actual) override
    {
        got = {count};
        // The array is both input and output: for instructions 3 and 8, got becomes 2, 3, 8 and
        // the frequencies come back as 1003 and 1008. An answer for the wrong instruction would
        // thus stand out.
        for (uint32_t i = 0; i < count; ++i) {
            got.push_back(r[i].instructionNumber);
            r[i].frequency = 1000 + r[i].instructionNumber;
        }
        *actual = count;
        return st(16);
    }
    R VEXIProfileSetInstructionExecutionFrequency(uint32_t count, const eslapi::VEXIInstructionResult_t* r,
                                                  uint32_t* result) override
    {
        got = {count};
        // Number and frequency are appended in turn: entries 3 with 40 and 8 with 50 give 2, 3,
        // 40, 8, 50. The frequency is cut to 32 bits for the record.
        for (uint32_t i = 0; i < count; ++i) {
            got.push_back(r[i].instructionNumber);
            got.push_back(static_cast<uint32_t>(r[i].frequency));
        }
        *result = 34;
        return st(17);
    }
    R VEXIRegisterProfileResourceAccess(const char* name, uint32_t value) override
    {
        // Copied into a string, so the name must not be null but need not outlive the call.
        resource = name;
        got = {value};
        return st(18);
    }
    R VEXIUnregisterProfileResourceAccess(const char* name) override
    {
        // Only the name is recorded; got keeps its former content.
        resource = name;
        return st(19);
    }
    // Registration answers with the plain OK status instead of a slot number. The pointer is kept
    // without ownership, and a second registration replaces the first.
    R VEXIProfileRegisterCallBack(eslapi::VEXIProfilingCallbacks* cb) override
    {
        callbacks = cb;
        return eslapi::VEXI_STATUS_OK;
    }
    R VEXIProfileUnregisterCallBack(eslapi::VEXIProfilingCallbacks* cb) override
    {
        // Another object than the registered one leaves the registration in place, but the call is
        // counted either way.
        if (cb == callbacks)
            callbacks = nullptr;
        ++unregistered;
        return eslapi::VEXI_STATUS_OK;
    }

    std::vector<uint32_t> got;
    std::vector<eslapi::VEXIProfileSetup_t> setups;
    std::vector<eslapi::VEXIProfileRegAccess_t> regs;
    std::vector<eslapi::VEXIProfileMemAccess_t> mems;
    std::vector<uint64_t> frequencies;
    std::string resource;
    // Atomic, so one thread can look for the registration while another makes or ends it. The
    // other fields have no such protection and need the call to be over before they are read.
    std::atomic<eslapi::VEXIProfilingCallbacks*> callbacks{nullptr};
    int unregistered = 0;
};

} // namespace profilingtest
