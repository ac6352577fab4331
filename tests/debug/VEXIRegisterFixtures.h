/*
 * Supplies register tests with a byte store to run against, builders for entries and values, and
 * readers that turn results into plain vectors. A test sizes the slots in RawRegisters::bytes,
 * hands its delegates() to the code under test and looks at the counters and flags afterwards. The
 * list helpers ask a target through its VEXI calls, and namesOf() and numbersOf() reduce what
 * comes back to something EXPECT_EQ can compare.
 */
#pragma once

#include "debug/VEXIBase.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexitest {

// Register storage served by id, as a component's readBytes/writeBytes functions would: each access copies
// the stored bytes, so a raw buffer smaller than the stored value shows up under the sanitizers.
class RawRegisters {
public:
    std::map<uint32_t, std::vector<uint8_t>> bytes;
    std::vector<bool> sideEffectFlags;
    uint32_t reads = 0;
    uint32_t writes = 0;

    uint32_t read(uint32_t id, uint8_t* buffer, bool doSideEffects)
    {
        ++reads;
        sideEffectFlags.push_back(doSideEffects);
        const std::vector<uint8_t>& stored = bytes[id];
        std::copy(stored.begin(), stored.end(), buffer);
        return 0;
    }

    // The slot's present size decides how many bytes are taken from the buffer, so a test has to
    // size bytes[id] beforehand; an id without a slot gets an empty one and stores nothing.
    uint32_t write(uint32_t id, const uint8_t* buffer, bool doSideEffects)
    {
        ++writes;
        sideEffectFlags.push_back(doSideEffects);
        std::vector<uint8_t>& stored = bytes[id];
        std::copy(buffer, buffer + stored.size(), stored.begin());
        return 0;
    }

    // The delegates are bound to this object's address, so it must stay in place and outlive
    // whatever they are given to.
    kl::VEXIRegisterDelegates delegates()
    {
        kl::VEXIRegisterDelegates d{};
        d.readBytes = kl::makeMemberDelegate<&RawRegisters::read>(this);
        d.writeBytes = kl::makeMemberDelegate<&RawRegisters::write>(this);
        return d;
    }
};

inline kl::VEXIRegisterEntry makeEntry(const char* name, const char* groups, uint32_t id, uint32_t bitsWide,
                                       uint32_t display = eslapi::VEXI_REGTYPE_HEX, uint32_t lsbOffset = 0,
                                       int32_t compoundId = -1, uint32_t access = eslapi::VEXI_REG_READ_WRITE)
{
    kl::VEXIRegisterEntry e{};
    e.name = name;
    e.groups = groups;
    e.id = id;
    e.bitsWide = bitsWide;
    e.display = display;
    e.description = name;
    e.access = access;
    e.lsbOffset = lsbOffset;
    e.compoundId = compoundId;
    e.dwarfIndex = -1;
    return e;
}

// Takes at most 16 bytes: of 20 given ones the last 4 are dropped, and with fewer the rest stays
// as VEXIRegValue_t's constructor left it.
inline eslapi::VEXIRegValue_t valueOf(uint32_t regNumber, uint16_t offset128 = 0,
                                      std::vector<uint8_t> bytes = std::vector<uint8_t>())
{
    eslapi::VEXIRegValue_t v;
    v.regNumber = regNumber;
    v.offset128 = offset128;
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 16), v.bytes);
    return v;
}

// No NUL is added, and text beyond 16 characters is cut, so a longer text needs further values.
inline eslapi::VEXIRegValue_t textValue(uint32_t regNumber, uint16_t offset128, const std::string& text)
{
    return valueOf(regNumber, offset128, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> bytesOf(const eslapi::VEXIRegValue_t& value)
{
    return std::vector<uint8_t>(value.bytes, value.bytes + 16);
}

// The 16 slice bytes: the given ones, then zeros.
inline std::vector<uint8_t> slice(std::vector<uint8_t> bytes)
{
    // resize() also cuts, so more than 16 bytes come back as the first 16.
    bytes.resize(16, 0);
    return bytes;
}

inline std::vector<std::string> namesOf(const std::vector<eslapi::VEXIRegInfo_t>& infos)
{
    std::vector<std::string> names;
    for (const auto& info : infos)
        names.push_back(info.name);
    return names;
}

inline std::vector<uint32_t> numbersOf(const std::vector<eslapi::VEXIRegInfo_t>& infos)
{
    std::vector<uint32_t> numbers;
    for (const auto& info : infos)
        numbers.push_back(info.regNumber);
    return numbers;
}

// The registers a group lists, through the debugger-facing operation.
inline std::vector<eslapi::VEXIRegInfo_t> listMap(eslapi::VEXI& target, uint32_t groupId, uint32_t startIndex = 0,
                                                  uint32_t desiredNum = 32)
{
    std::vector<eslapi::VEXIRegInfo_t> infos(desiredNum);
    // A target that returns OK without setting the count gives 99 entries, which a default request
    // for 32 cannot produce.
    uint32_t actual = 99;
    const eslapi::VEXIReturn_t status = target.VEXIRegGetMap(groupId, startIndex, desiredNum, &actual, infos.data());
    // A failed call and an empty group both come back as an empty list.
    if (status != eslapi::VEXI_STATUS_OK)
        return {};
    infos.resize(actual);
    return infos;
}

inline std::vector<eslapi::VEXIRegGroup_t> listGroups(eslapi::VEXI& target, uint32_t groupIndex = 0,
                                                      uint32_t desiredNum = 16)
{
    std::vector<eslapi::VEXIRegGroup_t> groups(desiredNum);
    uint32_t actual = 99;
    if (target.VEXIRegGetGroups(groupIndex, desiredNum, &actual, groups.data()) != eslapi::VEXI_STATUS_OK)
        return {};
    groups.resize(actual);
    return groups;
}

} // namespace vexitest
