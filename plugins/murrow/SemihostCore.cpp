#include "plugins/murrow/SemihostCore.h"

#include "plugins/murrow/MurrowDiagnostics.h"

#include <cstring>
#include <vector>

using murrow::hex;
using murrow::out;

namespace {
constexpr uint32_t kRegisterChunk = 16;
constexpr uint8_t kUnreadByte = 0xBB;
constexpr uint8_t kNoSideEffects = 0;
} // namespace

SemihostCore::SemihostCore(SemihostPlugin* owner_, eslapi::VEXI* vexi_, RegisterSet registerSet_,
                           const std::string& name_)
    : owner(owner_), vexi(vexi_), registerSet(registerSet_), name(name_)
{
}

uint32_t SemihostCore::findRegisterId(eslapi::VEXI* vexi, uint32_t group, const char* registerName,
                                      const std::string& ownerName)
{
    std::vector<eslapi::VEXIRegInfo_t> regs(kRegisterChunk);
    for (uint32_t start = 0;; start += kRegisterChunk) {
        uint32_t actual = 0;
        if (vexi->VEXIRegGetMap(group, start, kRegisterChunk, &actual, regs.data()) != eslapi::VEXI_STATUS_OK ||
            actual == 0)
            break;
        if (actual > kRegisterChunk)
            actual = kRegisterChunk;
        for (uint32_t i = 0; i < actual; ++i) {
            if (std::strncmp(regs[i].name, registerName, sizeof(regs[i].name)) == 0)
                return regs[i].regNumber;
        }
        if (start > 0xFFFFFFFFu - kRegisterChunk)
            break;
    }
    if (murrow::semihostLevel > 0) {
        out() << (ownerName.empty() ? std::string("A component whose name I don't know ") : ownerName + " ")
              << "has no " << registerName << " register and told me to fail for that reason";
    }
    return kNoRegister;
}

uint64_t SemihostCore::readRegister(uint32_t id, eslapi::VEXIReturn_t* statusOut)
{
    eslapi::VEXIRegValue_t value;
    value.regNumber = id;
    uint32_t count = 0;
    const eslapi::VEXIReturn_t status = vexi->VEXIRegRead(1, &value, &count, kNoSideEffects);
    if (statusOut != nullptr)
        *statusOut = status;
    if (status != eslapi::VEXI_STATUS_OK) {
        out() << "Read from register " << id << " failed with code " << status << "\n";
        return 0;
    }
    uint64_t result = 0;
    for (int i = 7; i >= 0; --i)
        result = (result << 8) | value.bytes[i];
    return result;
}

void SemihostCore::writeRegister(uint32_t id, uint64_t value)
{
    eslapi::VEXIRegValue_t record;
    record.regNumber = id;
    for (int i = 0; i < 8; ++i)
        record.bytes[i] = uint8_t(value >> (8 * i));
    uint32_t count = 0;
    const eslapi::VEXIReturn_t status = vexi->VEXIRegWrite(1, &record, &count, kNoSideEffects);
    if (status != eslapi::VEXI_STATUS_OK)
        out() << "Write of " << hex(value) << " to register " << id << " failed with code " << status << "\n";
}

void SemihostCore::writeReturnValue(uint64_t value)
{
    if (murrow::semihostLevel > 0)
        out() << " Writing " << value << " (0x" << hex(value) << ") to semihost return register\n";
    writeRegister(operationRegister, value);
}

bool SemihostCore::alreadyIntercepted()
{
    const int32_t value = int32_t(uint32_t(readRegister(semihostActionRegister)));
    if (murrow::semihostLevel > 0)
        out() << "  The already-intercepted register has value " << value << "\n";
    return value != 1;
}

void SemihostCore::markIntercepted(uint8_t reason)
{
    if (murrow::semihostLevel > 0)
        out() << "Setting already-intercepted register\n";
    writeRegister(semihostActionRegister, uint64_t(reason) + 2);
}

eslapi::VEXIReturn_t SemihostCore::read(uint32_t space, uint64_t address, uint32_t count, uint32_t unit,
                                        uint8_t* buffer, uint32_t& moved)
{
    eslapi::VEXIAddrComplete_t where;
    where.location.spaceId = space;
    where.location.addr = address;
    moved = 0;
    return vexi->VEXIMemRead(where, count, unit, buffer, &moved, kNoSideEffects);
}

eslapi::VEXIReturn_t SemihostCore::write(uint32_t space, uint64_t address, uint32_t count, uint32_t unit,
                                         const uint8_t* data, uint32_t& moved)
{
    eslapi::VEXIAddrComplete_t where;
    where.location.spaceId = space;
    where.location.addr = address;
    moved = 0;
    return vexi->VEXIMemWrite(where, count, unit, data, &moved, kNoSideEffects);
}

uint64_t SemihostCore::middleCount(uint64_t start, uint64_t end)
{
    const uint64_t count = ((end & ~alignMask) - start) / unitSize;
    if (count >= (uint64_t(1) << 32)) {
        out() << "WARNING: Request for write of more than 2^32 " << unitSize << "-byte units\n"
              << "Will be reduced mod 2^32 and probably fail\n";
    }
    return count;
}

void SemihostCore::readMemory(SemihostAddress address, uint32_t length, uint8_t* buffer)
{
    std::memset(buffer, kUnreadByte, length);
    uint32_t moved = 0;
    const uint64_t a = address.address;
    if (length < 16) {
        const eslapi::VEXIReturn_t status = read(address.space, a, length, 1, buffer, moved);
        if (status != eslapi::VEXI_STATUS_OK)
            out() << "VEXI read of " << length << " bytes from 0x" << hex(a) << " returned " << status << "\n";
        return;
    }
    const uint64_t end = a + length;
    if ((a & alignMask) != 0) {
        const uint32_t count = uint32_t(alignMask - (a & alignMask) + 1);
        const eslapi::VEXIReturn_t status = read(address.space, a, count, 1, buffer, moved);
        if (status != eslapi::VEXI_STATUS_OK)
            out() << "VEXI read of first " << count << " bytes from 0x" << hex(a) << " returned " << status << "\n";
    }
    if ((end & alignMask) != 0) {
        const uint32_t count = uint32_t(end & alignMask);
        const eslapi::VEXIReturn_t status =
            read(address.space, end & ~alignMask, count, 1, buffer + (length - count), moved);
        if (status != eslapi::VEXI_STATUS_OK)
            out() << "VEXI read of last " << count << " bytes from 0x" << hex(end & ~alignMask) << " returned "
                  << status << "\n";
    }
    const uint64_t start = (a + alignMask) & ~alignMask;
    const uint64_t count = middleCount(start, end);
    if (count != 0) {
        const eslapi::VEXIReturn_t status =
            read(address.space, start, uint32_t(count), uint32_t(unitSize), buffer + (start - a), moved);
        if (status != eslapi::VEXI_STATUS_OK)
            out() << "VEXI read of " << count << " " << unitSize << "-byte blocks from 0x" << hex(start) << " returned "
                  << status << ", numUnitsRead " << moved << "\n";
    }
}

uint32_t SemihostCore::writeMemory(SemihostAddress address, uint32_t length, const uint8_t* data)
{
    uint32_t moved = 0;
    const uint64_t a = address.address;
    if (length < 16) {
        const eslapi::VEXIReturn_t status = write(address.space, a, length, 1, data, moved);
        if (status != eslapi::VEXI_STATUS_OK)
            out() << "VEXI write of " << length << " bytes from 0x" << hex(a) << " returned " << status << "\n";
        return moved;
    }
    const uint64_t end = a + length;
    uint32_t result = 0;
    if ((a & alignMask) != 0) {
        const uint32_t count = uint32_t(alignMask - (a & alignMask) + 1);
        const eslapi::VEXIReturn_t status = write(address.space, a, count, 1, data, moved);
        result = moved;
        if (status != eslapi::VEXI_STATUS_OK) {
            out() << "VEXI write of first " << count << " bytes from 0x" << hex(a) << " returned " << status << "\n"
                  << "less units of data written than requested in front\n";
            return result;
        }
    }
    const uint64_t start = (a + alignMask) & ~alignMask;
    const uint64_t count = middleCount(start, end);
    if (count != 0) {
        const eslapi::VEXIReturn_t status =
            write(address.space, start, uint32_t(count), uint32_t(unitSize), data + (start - a), moved);
        result += uint32_t(unitSize) * moved;
        if (status != eslapi::VEXI_STATUS_OK) {
            out() << "VEXI write of " << count << " " << unitSize << "-byte blocks from 0x" << hex(start)
                  << " returned " << status << "\n";
            char text[200] = {};
            uint32_t textLength = 0;
            vexi->VEXIXfaceGetError(sizeof(text), &textLength, text);
            out() << std::string(text, textLength < sizeof(text) ? textLength : sizeof(text))
                  << "less units of data written than requested, leave early\n";
            return result;
        }
    }
    if ((end & alignMask) != 0) {
        const uint32_t count = uint32_t(end & alignMask);
        const eslapi::VEXIReturn_t status =
            write(address.space, end & ~alignMask, count, 1, data + (length - count), moved);
        result += moved;
        if (status != eslapi::VEXI_STATUS_OK)
            out() << "VEXI write of last " << count << " bytes from 0x" << hex(end & ~alignMask) << " returned "
                  << status << "\n"
                  << "less units of data written than requested in back\n";
    }
    return result;
}

uint64_t SemihostCore::readParameterWord(SemihostAddress block, uint64_t index, uint32_t width)
{
    uint8_t bytes[8] = {};
    if (width > sizeof(bytes))
        width = sizeof(bytes);
    readMemory({block.space, block.address + index * width}, width, bytes);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return width == 8 ? value : uint32_t(value);
}

std::string SemihostCore::readString(SemihostAddress address, uint32_t maximum)
{
    std::string text;
    for (uint32_t i = 0;; ++i) {
        uint8_t byte = 0;
        readMemory({address.space, address.address + i}, 1, &byte);
        if (byte != 0)
            text += char(byte);
        if (byte == 0 || i + 1 >= maximum)
            break;
    }
    return text;
}
