#pragma once

#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIRecords.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace enginetest {

// A target's debug interface served from tables a test fills: features, memory spaces and
// their bytes, register groups, maps and compounds, string registers, and the calls it saw.
class FakeTarget : public VEXIAllUnsupported {
public:
    struct MemRead {
        uint32_t spaceId;
        uint64_t address;
        uint32_t units;
    };

    FakeTarget()
    {
        features.nPCRegNum = 0xFFFFFFFFu;
        features.nExtendedTargetFeaturesRegNum = 0xFFFFFFFFu;
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return hasVEXI && ifName != nullptr && std::strcmp(ifName, eslapi::VEXI::IFNAME()) == 0 ? this : nullptr;
    }
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* out) override
    {
        if (featuresStatus == eslapi::VEXI_STATUS_OK)
            *out = features;
        return featuresStatus;
    }
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override
    {
        if (!errorText.empty() || errorLength != 0) {
            std::memcpy(buffer, errorText.data(), std::min<size_t>(errorText.size(), maxLength));
            *actualLength = errorLength != 0 ? errorLength : static_cast<uint32_t>(errorText.size() + 1);
            return eslapi::VEXI_STATUS_OK;
        }
        return eslapi::VEXI_STATUS_CmdNotSupported;
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback) override
    {
        removedCallbacks.push_back(callback);
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                          eslapi::VEXIMemSpaceInfo_t* out) override
    {
        ++spaceCalls;
        if (spacesStatus != eslapi::VEXI_STATUS_OK)
            return spacesStatus;
        uint32_t n = 0;
        for (size_t i = start; i < spaces.size() && n < desired; ++i)
            out[n++] = spaces[i];
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t at, uint32_t units, uint32_t unitSize, uint8_t* data,
                                     uint32_t* actual, uint8_t) override
    {
        memReads.push_back({at.location.spaceId, at.location.addr, units});
        if (readStatus != eslapi::VEXI_STATUS_OK)
            return readStatus;
        uint32_t n = std::min(units, readLimit);
        for (uint32_t i = 0; i < n * unitSize; ++i)
            data[i] = static_cast<uint8_t>((at.location.addr + i) * 7 + at.location.spaceId);
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t at, uint32_t units, uint32_t unitSize,
                                      const uint8_t* data, uint32_t* actual, uint8_t) override
    {
        memWrites.push_back({at.location.spaceId, at.location.addr, units});
        written.assign(data, data + units * unitSize);
        *actual = units;
        return writeStatus;
    }
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* number) override
    {
        breakpoints.push_back(*request);
        *number = 1;
        return bptStatus;
    }
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual,
                                      uint8_t) override
    {
        regWrites.insert(regWrites.end(), values, values + count);
        *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual, uint8_t) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            regReads.push_back(values[i]);
            auto text = stringRegisters.find(values[i].regNumber);
            if (text == stringRegisters.end())
                return eslapi::VEXI_STATUS_GeneralError;
            const size_t from = size_t{values[i].offset128} * 16;
            for (size_t b = 0; b < 16; ++b) {
                const size_t at = from + b;
                values[i].bytes[b] = at < text->second.size() ? static_cast<uint8_t>(text->second[at])
                                     : endlessStrings         ? 'x'
                                                              : 0;
            }
        }
        *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegGetGroups(uint32_t index, uint32_t desired, uint32_t* actual,
                                          eslapi::VEXIRegGroup_t* out) override
    {
        if (groupsStatus != eslapi::VEXI_STATUS_OK)
            return groupsStatus;
        uint32_t n = 0;
        for (size_t i = index; i < groups.size() && n < desired; ++i)
            out[n++] = groups[i];
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t start, uint32_t desired, uint32_t* actual,
                                       eslapi::VEXIRegInfo_t* out) override
    {
        auto map = maps.find(groupId);
        if (map == maps.end())
            return eslapi::VEXI_STATUS_IllegalArgument;
        uint32_t n = 0;
        for (size_t i = start; i < map->second.size() && n < desired; ++i) {
            out[n] = map->second[i];
            // A single-register answer that differs from the bulk one.
            if (desired == 1 && inconsistentRegister == out[n].regNumber)
                out[n].bitsWide += 1;
            ++n;
        }
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegGetCompound(uint32_t regNumber, uint32_t start, uint32_t desired, uint32_t* actual,
                                            uint32_t* out) override
    {
        auto members = compounds.find(regNumber);
        if (members == compounds.end())
            return eslapi::VEXI_STATUS_IllegalArgument;
        uint32_t n = 0;
        for (size_t i = start; i < members->second.size() && n < desired; ++i)
            out[n++] = members->second[i];
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override
    {
        count = instructions;
        return instructionStatus;
    }

    bool hasVEXI = true;
    eslapi::VEXITargetFeatures_t features;
    eslapi::VEXIReturn_t featuresStatus = eslapi::VEXI_STATUS_OK;
    std::vector<eslapi::VEXIMemSpaceInfo_t> spaces;
    eslapi::VEXIReturn_t spacesStatus = eslapi::VEXI_STATUS_OK;
    int spaceCalls = 0;
    eslapi::VEXIReturn_t readStatus = eslapi::VEXI_STATUS_OK;
    uint32_t readLimit = 0xFFFFFFFFu;
    std::vector<MemRead> memReads;
    std::vector<MemRead> memWrites;
    std::vector<uint8_t> written;
    eslapi::VEXIReturn_t writeStatus = eslapi::VEXI_STATUS_OK;
    std::vector<eslapi::VEXIBptRequest_t> breakpoints;
    eslapi::VEXIReturn_t bptStatus = eslapi::VEXI_STATUS_OK;
    std::vector<eslapi::VEXIRegValue_t> regWrites;
    std::vector<eslapi::VEXIRegValue_t> regReads;
    std::map<uint32_t, std::string> stringRegisters;
    bool endlessStrings = false;
    std::string errorText;
    uint32_t errorLength = 0;
    std::vector<eslapi::VEXICallbackObj*> removedCallbacks;
    std::vector<eslapi::VEXIRegGroup_t> groups;
    eslapi::VEXIReturn_t groupsStatus = eslapi::VEXI_STATUS_OK;
    std::map<uint32_t, std::vector<eslapi::VEXIRegisterInfo_t>> maps;
    std::map<uint32_t, std::vector<uint32_t>> compounds;
    uint32_t inconsistentRegister = 0xFFFFFFFFu;
    uint64_t instructions = 0;
    eslapi::VEXIReturn_t instructionStatus = eslapi::VEXI_STATUS_OK;
};

inline eslapi::VEXIMemSpaceInfo_t memSpace(const char* name, uint32_t id, bool program = false)
{
    eslapi::VEXIMemSpaceInfo_t space;
    eslapi::copyTextField(space.name, name);
    space.memSpaceId = id;
    space.isProgramMemory = program ? 1 : 0;
    space.bitsPerMau = 8;
    space.maxAddress = 0xFFFF;
    space.dwarfMemSpaceId = 0xFFFFFFFFu;
    return space;
}

} // namespace enginetest
