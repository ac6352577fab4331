// Drives a debug object with debugger calls whose ids, indexes, slices, lengths and counts come from the
// input. Every call must answer a status; none may touch memory outside what it was given.
#include "debug/VEXIBase.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A cursor over the fuzz bytes. Reading past the end gives zeros instead of failing, so a call
// that has begun can always be decoded to its last argument.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    template <class T>
    T take()
    {
        T value{};
        // The inner min keeps the subtraction from wrapping below zero. With two bytes left, a
        // uint32_t takes those two and its other two bytes stay zero.
        const size_t n = std::min(sizeof value, size_ - std::min(position_, size_));
        std::memcpy(&value, data_ + position_, n);
        position_ += n;
        return value;
    }
    std::string text(size_t maxLength)
    {
        const size_t length = std::min<size_t>(take<uint8_t>() % (maxLength + 1), size_ - std::min(position_, size_));
        std::string result(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        return result;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// The storage behind the registers and the memory block sits at namespace scope, so the addresses
// handed to Target stay valid for as long as it exists.
uint8_t memory[0x400];
uint64_t raw64 = 0xABCD;
uint16_t raw16 = 0x1234;
std::string text = "a text longer than one chunk of fifteen characters";

// The id is ignored: every register bound to this delegate shows the same raw64, and eight bytes
// are copied whatever its width, so the buffer must have room for them.
uint32_t readRaw(void*, uint32_t, uint8_t* buffer, bool)
{
    std::memcpy(buffer, &raw64, sizeof raw64);
    return 0;
}

uint32_t writeRaw(void*, uint32_t, const uint8_t* buffer, bool)
{
    std::memcpy(&raw64, buffer, sizeof raw64);
    return 0;
}

// Each unit fills a 64-bit element of its own, holding one byte of memory. Four units from offset
// 0x3FE give two stored bytes and then two zeros, because the array ends at 0x400.
uint32_t readUnit(void*, uint32_t, uint32_t, uint64_t offset, uint32_t maus, uint64_t* buffer, bool,
                  const kl::VEXIMemAccessDescriptor*)
{
    for (uint32_t i = 0; i < maus; ++i)
        buffer[i] = offset + i < sizeof memory ? memory[offset + i] : 0;
    return 0;
}

// The mirror of readUnit: only the low byte of each element is stored. Units past the end are
// dropped, and the call still reports 0.
uint32_t writeUnit(void*, uint32_t, uint32_t, uint64_t offset, uint32_t maus, uint64_t* buffer, bool,
                   const kl::VEXIMemAccessDescriptor*)
{
    for (uint32_t i = 0; i < maus; ++i)
        if (offset + i < sizeof memory)
            memory[offset + i] = static_cast<uint8_t>(buffer[i]);
    return 0;
}

kl::VEXIRegisterEntry entry(const char* name, uint32_t id, uint32_t bits, uint32_t display, uint32_t lsbOffset)
{
    kl::VEXIRegisterEntry e{};
    e.name = name;
    e.groups = "Core, Debug";
    e.id = id;
    e.bitsWide = bits;
    e.display = display;
    e.description = name;
    e.lsbOffset = lsbOffset;
    e.compoundId = -1;
    e.dwarfIndex = -1;
    return e;
}

// A debug object with registers of odd widths and offsets, a string register and one memory space.
class Target : public kl::VEXIBase {
public:
    Target() : kl::VEXIBase("fuzz", nullptr)
    {
        kl::VEXIRegisterDelegates byId{};
        byId.readBytes = kl::Delegate::make(this, &readRaw);
        byId.writeBytes = kl::Delegate::make(this, &writeRaw);
        AddRegister(entry("R12", 1, 12, 0, 4), byId);
        // Here 56 + 16 makes 72, more than the 64 bits the delegates move at a time, and WIDE
        // below asks for 300.
        AddRegister(entry("R56", 2, 16, 0, 56), byId);
        AddRegister(entry("WIDE", 3, 300, 0, 0), byId);
        kl::VEXIRegisterDelegates byValue{};
        // This register has no delegates, only the address of its value, so it takes another path
        // than the ones above. TEXT does the same with a std::string.
        byValue.value = &raw16;
        AddRegister(entry("V16", 4, 16, 1, 0), byValue);
        kl::VEXIRegisterDelegates byText{};
        byText.value = &text;
        AddRegister(entry("TEXT", 5, 8, 6, 0), byText);
        kl::VEXIRegisterEntry writeOnly = entry("WO", 6, 32, 0, 0);
        writeOnly.access = 2;
        AddRegister(writeOnly, byId);

        AddMemorySpace("mem", "memory", 1, 8, 0xFFFFFFFF, 1, 0, 0, 0, 0);
        const uint32_t sizes[32] = {1, 2, 4, 8};
        // The block's delegates are attached after it is created, and only if AddMemoryBlock
        // returned one.
        if (kl::VEXIMemBlockRecord* block = AddMemoryBlock(1, "ram", "", 0xFFFF, 0x100, sizeof memory, 0, 2, sizes,
                                                           0, 0, 0)) {
            block->readBlock = kl::Delegate::make(this, &readUnit);
            block->writeBlock = kl::Delegate::make(this, &writeUnit);
        }
        features_.handledBreakpoints = 0xFFFF;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh target for each input, kept for all its calls, so a later call works on whatever
    // state the earlier ones left in it.
    Target target;
    Input in(data, size);
    uint32_t actual = 0;
    for (int call = 0; call < 32 && !in.empty(); ++call) {
        switch (in.take<uint8_t>() % 10) {
        // Register and memory access each own two of the ten values and so come up twice as often
        // as the other calls. The direction follows the parity of the call index, not the value:
        // the same byte reads at call 4 and writes at call 5.
        case 0:
        case 1: {
            eslapi::VEXIRegValue_t values[4];
            // Zero to four, never more than the array holds. All four entries are filled
            // regardless, so the number of input bytes used does not depend on the count.
            const uint32_t count = in.take<uint8_t>() % 5;
            for (auto& value : values) {
                // Ids run from 0 to 11 while Target adds 1 to 6, so ids it never added are tried
                // as well.
                value.regNumber = in.take<uint32_t>() % 12;
                value.offset128 = in.take<uint16_t>() % 8;
                value.attribute = static_cast<eslapi::VEXIRegAttribute_t>(in.take<uint8_t>() % 7);
                for (uint8_t& byte : value.bytes)
                    byte = in.take<uint8_t>();
            }
            const uint8_t sideEffects = in.take<uint8_t>() % 3;
            if (call % 2 == 0)
                target.VEXIRegRead(count, values, &actual, sideEffects);
            else
                target.VEXIRegWrite(count, values, &actual, sideEffects);
            break;
        }
        case 2:
        case 3: {
            std::vector<uint8_t> buffer(4096);
            eslapi::VEXIAddrComplete_t address;
            address.location.spaceId = in.take<uint8_t>() % 3;
            // Half of the addresses lie below 0x1000, the others around the top of the 64-bit
            // range. There the sum may wrap: an offset of 0x800 gives the highest address, 0x801
            // gives 0.
            address.location.addr = in.take<uint64_t>() % 0x1000 + (in.take<uint8_t>() & 1 ? ~0ull - 0x800 : 0);
            const uint32_t unitSize = in.take<uint8_t>() % 17;
            // Keeps units times unitSize within the 4096-byte buffer: a unit size of 16 allows 0
            // to 256 units, and 256 * 16 is exactly 4096. A unit size of 0 would divide by zero,
            // so it gets a plain byte as its count.
            const uint32_t units = unitSize == 0 ? in.take<uint8_t>() : in.take<uint16_t>() % (4096 / unitSize + 1);
            if (call % 2 == 0)
                target.VEXIMemRead(address, units, unitSize, buffer.data(), &actual, in.take<uint8_t>() % 3);
            else
                target.VEXIMemWrite(address, units, unitSize, buffer.data(), &actual, in.take<uint8_t>() % 3);
            break;
        }
        case 4: {
            const std::string command = in.text(64);
            // The added 1 lets the length reach the whole command and avoids a modulo by zero when
            // the command is empty. A shorter length makes the call end inside the text.
            const uint32_t length = in.take<uint8_t>() % (command.size() + 1);
            // The size may be 0, in which case data() is allowed to be null.
            std::vector<char> response(in.take<uint8_t>() % 40);
            target.VEXIXfaceBypass(length, command.c_str(), static_cast<uint32_t>(response.size()), response.data());
            break;
        }
        case 5: {
            eslapi::VEXIBptRequest_t request;
            // Any 16-bit value is cast, so types without an enumerator reach the call too.
            request.type = static_cast<eslapi::VEXIBptType_t>(in.take<uint16_t>());
            request.triggerType = in.take<uint8_t>();
            request.address.location.spaceId = in.take<uint8_t>() % 3;
            request.address.location.addr = in.take<uint16_t>();
            // The full 64-bit range is used, so address plus size can pass the top of the address
            // space.
            request.sizeOfAddressRange = in.take<uint64_t>();
            request.regNumber = in.take<uint8_t>() % 10;
            request.temporary = in.take<uint8_t>() & 1;
            request.enabled = 1;
            request.formalCondition.conditionOperator =
                static_cast<eslapi::VEXIBptConditionOperator_t>(in.take<uint8_t>() % 13);
            uint32_t id = 0;
            target.VEXIBptSet(&request, &id);
            break;
        }
        case 6: {
            // The id VEXIBptSet returned is not kept. Ids are drawn from 0 to 7 instead, or are
            // 0xFFFFFFFF about one time in six.
            const uint32_t id = in.take<uint8_t>() % 6 == 0 ? 0xFFFFFFFF : in.take<uint8_t>() % 8;
            if (in.take<uint8_t>() & 1)
                target.VEXIBptClear(id);
            else
                target.VEXIBptConfigure(id, static_cast<eslapi::VEXIBptConfigure_t>(in.take<uint8_t>() % 3));
            break;
        }
        case 7: {
            eslapi::VEXIRegInfo_t regs[8];
            const uint32_t group = in.take<uint8_t>() % 5 == 0 ? 0xFFFFFFFF : in.take<uint8_t>() % 4;
            // The modulo of 9 keeps the count at 8 or less, the size of regs, and the same holds
            // for members below. The start may go up to 15, beyond the six registers Target adds.
            target.VEXIRegGetMap(group, in.take<uint8_t>() % 16, in.take<uint8_t>() % 9, &actual, regs);
            uint32_t members[8];
            target.VEXIRegGetCompound(in.take<uint8_t>() % 10, in.take<uint8_t>() % 4, in.take<uint8_t>() % 9,
                                      &actual, members);
            break;
        }
        case 8: {
            eslapi::VEXIBptDescription_t breakpoints[4];
            // Again each last modulo is one more than the array's size: at most 4 breakpoints and
            // 2 blocks.
            target.VEXIBptGetList(in.take<uint8_t>() % 8, in.take<uint8_t>() % 5, &actual, breakpoints);
            eslapi::VEXIMemBlockInfo_t blocks[2];
            target.VEXIMemGetBlocks(in.take<uint8_t>() % 3, in.take<uint8_t>() % 3, in.take<uint8_t>() % 3, &actual,
                                    blocks);
            break;
        }
        default: {
            char buffer[64];
            target.VEXIXfaceGetError(in.take<uint8_t>() % sizeof buffer, &actual, buffer);
            eslapi::VEXIParameterValue_t values[2];
            values[0].parameterID = in.take<uint32_t>();
            eslapi::VEXIFactoryErrorMessage_t error;
            target.VEXISetParameters(in.take<uint8_t>() % 3, values, &error);
            break;
        }
        }
    }
    // No status is compared, so a run fails only by crashing, hanging or tripping a sanitizer
    // built in.
    return 0;
}
