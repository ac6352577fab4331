#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/SCXVEXIUtils.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/platform/HostTime.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#define SCX_ENGINE_TRACE(...) getReportHandler()->message(500, "SimulationEngine", __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* const kListMemoryError = "list memory error";
const char* const kListRegisterError = "list register error";
const char* const kDumpError = "memory dump error";
const uint32_t kAllGroups = 0xFFFFFFFFu;
const uint32_t kNoDwarfSpace = 0xFFFFFFFFu;
const uint32_t kDumpChunk = 4096;
// More records than this in one answer is taken as a failing target, not allocated.
const uint32_t kMaxRecords = 0x10000;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

void separator(std::ostream& out)
{
    out << "#" << std::string(94, '-') << "\n";
}

std::string instanceText(const char* instanceName)
{
    return instanceName[0] == '\0' ? std::string("<top level component>") : std::string(instanceName);
}

eslapi::VEXITargetFeatures_t defaultFeatures()
{
    eslapi::VEXITargetFeatures_t features;
    features.nPCRegNum = 0xFFFFFFFFu;
    features.nExtendedTargetFeaturesRegNum = 0xFFFFFFFFu;
    return features;
}

std::string hex(uint64_t value)
{
    return kl::formatNumber64(value, "0x%llX");
}

std::string memorySpaceLine(const eslapi::VEXIMemSpaceInfo_t& space, const char* canonicalDescription)
{
    std::ostringstream line;
    line << "## Memory space '" << space.name << "' (id=" << space.memSpaceId;
    if (space.dwarfMemSpaceId != kNoDwarfSpace)
        line << " DWARF=" << space.dwarfMemSpaceId;
    if (canonicalDescription[0] != '\0')
        line << " canonical(" << canonicalDescription << ")=" << space.canonicalMemoryNumber;
    line << ") [" << hex(space.minAddress) << ".." << hex(space.maxAddress) << "], " << space.bitsPerMau
         << " bit MAU, ";
    std::vector<std::string> flags;
    if (space.isVirtualMemory)
        flags.emplace_back("virtual");
    if (space.isProgramMemory)
        flags.emplace_back("program");
    if (space.isCache)
        flags.emplace_back("cache");
    for (size_t i = 0; i < flags.size(); ++i)
        line << (i == 0 ? "" : " ") << flags[i];
    line << " , ";
    static const char* const endianness[] = {"arch defined", "little", "big"};
    if (space.endianness < 3)
        line << endianness[space.endianness];
    line << " endian, ";
    if (space.invariance != 0)
        line << static_cast<unsigned>(space.invariance) << " byte";
    else
        line << "fixed";
    line << " invariance: " << space.description << "\n";
    return line.str();
}

// Keeps the old values when the host cannot tell.
void readProcessTimes(uint64_t& user, uint64_t& kernel)
{
    uint64_t u = 0;
    uint64_t k = 0;
    if (kl::getProcessTimes(u, k) == 0) {
        user = u;
        kernel = k;
    }
}

} // namespace

void SimulationEngine::setListInstances(const std::string& file)
{
    instanceListFile_ = file;
    listInstances_ = true;
}

void SimulationEngine::setListMemory(const std::string& file)
{
    memoryListFile_ = file;
    listMemory_ = true;
}

void SimulationEngine::setListRegisters(const std::string& file)
{
    registerListFile_ = file;
    listRegisters_ = true;
}

void SimulationEngine::setCheckRegisters(const std::string& file)
{
    registerListFile_ = file;
    listRegisters_ = true;
    checkRegisters_ = true;
}

void SimulationEngine::printListings()
{
    struct Listing {
        bool requested;
        const std::string& file;
        const char* errorType;
        void (SimulationEngine::*print)(std::ostream&);
    };
    const Listing listings[] = {
        {listInstances_, instanceListFile_, "list instance error", &SimulationEngine::printInstances},
        {listMemory_, memoryListFile_, kListMemoryError, &SimulationEngine::printMemory},
        {listRegisters_, registerListFile_, kListRegisterError, &SimulationEngine::printRegisters},
    };
    bool any = false;
    for (const Listing& listing : listings) {
        if (!listing.requested)
            continue;
        any = true;
        if (listing.file.empty()) {
            (this->*listing.print)(std::cout);
            std::cout.flush();
            continue;
        }
        std::ofstream out(listing.file, std::ios::out | std::ios::trunc);
        if (!out) {
            getReportHandler()->error(listing.errorType, __FILE__, __LINE__,
                                      "Fatal Error: Failed to open output stream %s", listing.file.c_str());
            continue;
        }
        (this->*listing.print)(out);
    }
    if (any)
        requestStop();
}

void SimulationEngine::printInstances(std::ostream& out)
{
    out << "# Instances:\n"
        << "# Instance id: instance name (SW: y/n, component, type, version) : description\n";
    separator(out);
    for (const eslapi::VEXITargetInfo_t* target : targets_) {
        out << "# Instance " << std::right << std::setw(2) << target->id << ": " << std::left << std::setw(32)
            << instanceText(target->instanceName) << " (SW: " << std::setw(3)
            << (target->executesSoftware ? "yes" : "no") << "," << std::right << target->targetName << ","
            << target->componentType << "," << target->version << ") : " << target->description << std::endl;
    }
    separator(out);
}

void SimulationEngine::printMemory(std::ostream& out)
{
    auto failed = [](const char* instance) {
        getReportHandler()->error(kListMemoryError, __FILE__, __LINE__,
                                  "Fatal error: Failed to get memory info from instance '%s'", instance);
    };
    out << "## Memory space 'name' (id, DWARF id, canonical id) [minAddress..maxAdress], MAU in bits, flags, "
           "endianness : description\n";
    separator(out);
    for (const eslapi::VEXITargetInfo_t* target : targets_) {
        eslapi::VEXI* vexi = GetTarget(target->id);
        if (vexi == nullptr)
            continue;
        eslapi::VEXITargetFeatures_t features = defaultFeatures();
        if (vexi->VEXIXfaceGetFeatures(&features) != eslapi::VEXI_STATUS_OK) {
            failed(target->instanceName);
            return;
        }
        if (features.nrMemSpaces == 0)
            continue;
        if (features.nrMemSpaces > kMaxRecords) {
            failed(target->instanceName);
            return;
        }
        std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        if (vexi->VEXIMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != eslapi::VEXI_STATUS_OK) {
            failed(target->instanceName);
            return;
        }
        if (count != features.nrMemSpaces) {
            getReportHandler()->error(kListMemoryError, __FILE__, __LINE__,
                                      "Fatal error: Failed to get memory info from instance '%s': VEXIMemGetSpaces() "
                                      "reported '%u' memory spaces while '%u' is expected \n",
                                      target->instanceName, count, features.nrMemSpaces);
            return;
        }
        out << "# Instance " << instanceText(target->instanceName) << "\n";
        for (const eslapi::VEXIMemSpaceInfo_t& space : spaces)
            out << memorySpaceLine(space, features.canonicalMemoryDescription);
    }
    separator(out);
}

void SimulationEngine::printRegisters(std::ostream& out)
{
    separator(out);
    for (const eslapi::VEXITargetInfo_t* target : targets_) {
        const char* name = target->instanceName;
        out << "# Instance " << instanceText(name) << " (" << target->targetName << ")\n";
        eslapi::VEXI* vexi = GetTarget(target->id);
        if (vexi == nullptr)
            continue;
        eslapi::VEXITargetFeatures_t features = defaultFeatures();
        if (vexi->VEXIXfaceGetFeatures(&features) != eslapi::VEXI_STATUS_OK) {
            getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                      "Failed to get register info from instance '%s'\n", name);
            return;
        }
        out << "## targetFeatures.nrRegisterGroups=" << features.nrRegisterGroups << "\n";
        // One record more than announced shows a target that has more.
        const uint32_t wanted = features.nrRegisterGroups + 1;
        std::vector<eslapi::VEXIRegGroup_t> groups(std::min(wanted, kMaxRecords + 1));
        uint32_t count = 0;
        if (features.nrRegisterGroups > kMaxRecords ||
            vexi->VEXIRegGetGroups(0, wanted, &count, groups.data()) != eslapi::VEXI_STATUS_OK) {
            getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                      "Failed to get register group info from instance '%s'\n", name);
            return;
        }
        if (count != features.nrRegisterGroups)
            getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                      "Failed to get register group info from instance '%s': VEXIRegGetGroups() "
                                      "reported '%u' register groups while '%u' is expected \n",
                                      name, count, features.nrRegisterGroups);
        count = std::min<uint32_t>(count, static_cast<uint32_t>(groups.size()));
        if (checkRegisters_) {
            for (uint32_t i = 0; i < count; ++i) {
                eslapi::VEXIRegGroup_t single;
                uint32_t got = 0;
                const eslapi::VEXIReturn_t status = vexi->VEXIRegGetGroups(i, 1, &got, &single);
                if (status != eslapi::VEXI_STATUS_OK)
                    getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                              "VEXIRegGetGroups(index=%d, 1) failed status %d\n", static_cast<int>(i),
                                              static_cast<int>(status));
                else if (compareRegisterGroups(single, groups[i]) != 0)
                    getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                              "VEXIRegGetGroups(index=%d, 1) is inconsistent with getting all groups "
                                              "at once\n",
                                              static_cast<int>(i));
            }
        }
        uint32_t total = 0;
        for (uint32_t i = 0; i < count; ++i)
            total += groups[i].numRegsInGroup;
        out << "## All registers (groupId=VEXI_REG_ALLGROUPS, numRegs=" << total << ")\n";
        printRegisterMap(kAllGroups, total, vexi, name, out);
        for (uint32_t i = 0; i < count; ++i) {
            const eslapi::VEXIRegGroup_t& group = groups[i];
            out << "## Register Group '" << group.name << "' (groupID=" << group.groupID
                << ", numRegs=" << group.numRegsInGroup << ", isPseudo=" << (group.isPseudoRegister ? 1 : 0)
                << ", description='" << group.description << "')\n";
            printRegisterMap(group.groupID, group.numRegsInGroup, vexi, name, out);
        }
    }
    separator(out);
}

void SimulationEngine::printRegisterMap(uint32_t groupId, uint32_t expected, eslapi::VEXI* vexi,
                                        const std::string& instanceName, std::ostream& out)
{
    const char* name = instanceName.c_str();
    const uint32_t wanted = expected + 1;
    std::vector<eslapi::VEXIRegisterInfo_t> regs(std::min(wanted, kMaxRecords + 1));
    uint32_t count = 0;
    if (expected > kMaxRecords ||
        vexi->VEXIRegGetMap(groupId, 0, wanted, &count, regs.data()) != eslapi::VEXI_STATUS_OK) {
        getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                  "Failed to get register map info from instance '%s'", name);
        return;
    }
    if (count != expected)
        getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                  "Failed to get register map info from instance '%s': VEXIRegGetMap() reported '%u' "
                                  "registers while '%u' is expected \n",
                                  name, count, expected);
    count = std::min<uint32_t>(count, static_cast<uint32_t>(regs.size()));
    regs.resize(count);
    if (groupId == kAllGroups) {
        allRegisters_ = regs;
        listedMembers_.clear();
    }
    if (checkRegisters_) {
        for (uint32_t i = 0; i < count; ++i) {
            eslapi::VEXIRegisterInfo_t single;
            uint32_t got = 0;
            const eslapi::VEXIReturn_t status = vexi->VEXIRegGetMap(groupId, i, 1, &got, &single);
            if (status != eslapi::VEXI_STATUS_OK)
                getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                          "VEXIRegGetMap(groupID=%d, index=%d, 1) failed status %d\n",
                                          static_cast<int>(groupId), static_cast<int>(i), static_cast<int>(status));
            else if (compareRegisterDescriptions(single, regs[i]) != 0)
                getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                          "VEXIRegGetMap(groupID=%d, index=%d, 1) is inconsistent with getting all "
                                          "reg infos at once\n",
                                          static_cast<int>(groupId), static_cast<int>(i));
        }
    }
    for (const eslapi::VEXIRegisterInfo_t& reg : regs)
        printRegister(reg, "", vexi, instanceName, out);
}

void SimulationEngine::printRegister(const eslapi::VEXIRegisterInfo_t& reg, const std::string& indent,
                                     eslapi::VEXI* vexi, const std::string& instanceName, std::ostream& out)
{
    if (indent.empty() && listedMembers_.count(reg.regNumber) != 0)
        return;
    const char* access = "RW";
    if (reg.attribute == eslapi::VEXI_REG_WRITE_ONLY || reg.attribute == eslapi::VEXI_REG_WRITE_ONLY_RESTRICTED)
        access = "WO";
    else if (reg.attribute == eslapi::VEXI_REG_READ_ONLY || reg.attribute == eslapi::VEXI_REG_READ_ONLY_RESTRICTED)
        access = "RO";
    const int nameWidth = std::max(0, 30 - static_cast<int>(indent.size()));
    out << "## " << indent << "Register " << std::left << std::setw(nameWidth) << reg.name << " (" << std::right
        << std::setw(4) << reg.regNumber << "id, " << std::setw(3) << reg.bitsWide << "bit, " << access << ", "
        << std::setw(3) << reg.lsbOffset << "lsb, "
        << (reg.details.type != eslapi::VEXI_REGTYPE_Simple ? "Compound" : "  Simple") << ") " << reg.description
        << std::endl;

    if (reg.details.type != eslapi::VEXI_REGTYPE_Compound)
        return;
    // A member already being expanded above is written but not expanded again.
    if (std::find(compoundPath_.begin(), compoundPath_.end(), reg.regNumber) != compoundPath_.end())
        return;
    const char* name = instanceName.c_str();
    const uint32_t memberCount = reg.details.count;
    const uint32_t wanted = memberCount + 1;
    std::vector<uint32_t> members(std::min(wanted, kMaxRecords + 1), 0);
    uint32_t count = 0;
    if (memberCount > kMaxRecords ||
        vexi->VEXIRegGetCompound(reg.regNumber, 0, wanted, &count, members.data()) != eslapi::VEXI_STATUS_OK) {
        getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                  "Failed to get register map info from instance '%s'", name);
        return;
    }
    if (count != memberCount)
        getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                  "Fatal error: Failed to get register compound info from instance '%s': "
                                  "VEXIRegGetCompound() reported '%u' registers while '%u' is expected \n",
                                  name, count, memberCount);
    count = std::min<uint32_t>(count, static_cast<uint32_t>(members.size()));
    compoundPath_.push_back(reg.regNumber);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t member = members[i];
        listedMembers_.insert(member);
        auto found = std::find_if(allRegisters_.begin(), allRegisters_.end(),
                                  [member](const eslapi::VEXIRegisterInfo_t& r) { return r.regNumber == member; });
        if (found == allRegisters_.end()) {
            getReportHandler()->error(kListRegisterError, __FILE__, __LINE__,
                                      "Fatal error: Register with id %d not found (in compound reg)\n",
                                      static_cast<int>(member));
            continue;
        }
        // A copy: the table may be replaced while the member is written.
        const eslapi::VEXIRegisterInfo_t memberInfo = *found;
        printRegister(memberInfo, indent + "    ", vexi, instanceName, out);
    }
    compoundPath_.pop_back();
}

void SimulationEngine::addDumpRequest(const std::string& instance, const std::string& file,
                                      const std::string& memorySpace, uint64_t address, uint64_t size)
{
    dumpRequests_.push_back({instance, file, memorySpace, address, size});
}

void SimulationEngine::dumpMemory()
{
    scx_report_handler_if* reports = getReportHandler();
    for (const DumpRequest& request : dumpRequests_) {
        std::string instance = request.instance;
        if (instance.empty()) {
            std::vector<const eslapi::VEXITargetInfo_t*> cores;
            for (const eslapi::VEXITargetInfo_t* target : targets_)
                if (target->executesSoftware)
                    cores.push_back(target);
            if (cores.size() > 1) {
                reports->warning(kDumpError, __FILE__, __LINE__, "%s",
                                 "--dump: model has multiple cores. Specify exact instance INST=SPEC to dump memory\n");
                continue;
            }
            if (cores.empty()) {
                reports->warning(kDumpError, __FILE__, __LINE__, "%s", "--dump: model has no core");
                continue;
            }
            instance = cores.front()->instanceName;
        }
        const auto registered = [&](const std::string& wanted) {
            return std::any_of(targets_.begin(), targets_.end(),
                               [&](const eslapi::VEXITargetInfo_t* t) { return wanted == t->instanceName; });
        };
        if (!request.instance.empty() && singleSubsystem_ && subsystemOrder_.size() == 1) {
            // The subsystem's prefix first; a name that already carries it (as the instance listing
            // prints them) is then taken as given.
            const std::string prefixed = subsystemOrder_.front()->getNamePrefix() + instance;
            if (registered(prefixed) || !registered(instance))
                instance = prefixed;
        }
        const char* name = instance.c_str();
        if (!registered(instance)) {
            reports->warning(kDumpError, __FILE__, __LINE__, "target instance '%s' not found", name);
            continue;
        }
        const char* file = request.file.c_str();
        if (std::FILE* probe = std::fopen(file, "w"))
            std::fclose(probe);
        else
            reports->error(kDumpError, __FILE__, __LINE__, "file '%s' cannot be opened for writing\n", file);

        auto iface = nameToInterface_.find(instance);
        eslapi::VEXI* vexi =
            iface != nameToInterface_.end() && iface->second != nullptr
                ? static_cast<eslapi::VEXI*>(iface->second->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr))
                : nullptr;
        if (vexi == nullptr) {
            reports->warning(kDumpError, __FILE__, __LINE__, "'%s': instance has no debug interface\n", name);
            continue;
        }
        eslapi::VEXITargetFeatures_t features = defaultFeatures();
        if (vexi->VEXIXfaceGetFeatures(&features) != eslapi::VEXI_STATUS_OK) {
            reports->warning(kDumpError, __FILE__, __LINE__, "Failed to get target features from instance '%s'", name);
            continue;
        }
        if (features.nrMemSpaces == 0) {
            reports->warning(kDumpError, __FILE__, __LINE__, "'%s': instance does not have any memory\n", name);
            continue;
        }
        std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(std::min(features.nrMemSpaces, kMaxRecords));
        for (eslapi::VEXIMemSpaceInfo_t& space : spaces)
            space.dwarfMemSpaceId = kNoDwarfSpace;
        uint32_t count = 0;
        if (features.nrMemSpaces > kMaxRecords ||
            vexi->VEXIMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != eslapi::VEXI_STATUS_OK) {
            reports->warning(kDumpError, __FILE__, __LINE__, "No memory space for instance '%s'", name);
            continue;
        }
        if (count != features.nrMemSpaces) {
            reports->warning(kDumpError, __FILE__, __LINE__,
                             "Failed to dump memory from instance '%s': VEXIMemGetSpaces() reported '%u' memory "
                             "spaces while '%u' is expected \n",
                             name, count, features.nrMemSpaces);
            continue;
        }
        uint32_t spaceId = 0;
        if (!request.memorySpace.empty()) {
            const char* text = request.memorySpace.c_str();
            const char* end = text;
            const uint64_t number = static_cast<uint64_t>(kl::parseInteger(text, &end));
            const bool isNumber = end != text && *end == '\0';
            const eslapi::VEXIMemSpaceInfo_t* chosen = nullptr;
            for (const eslapi::VEXIMemSpaceInfo_t& space : spaces) {
                if (request.memorySpace == space.name || (isNumber && number == space.memSpaceId)) {
                    chosen = &space;
                    break;
                }
            }
            if (chosen == nullptr) {
                reports->warning(kDumpError, __FILE__, __LINE__,
                                 "Failed to dump memory from instance '%s': memory space '%s' is not found\n", name,
                                 text);
                continue;
            }
            spaceId = chosen->memSpaceId;
        }
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file, "wb"), &std::fclose);
        if (!out) {
            reports->warning(kDumpError, __FILE__, __LINE__,
                             "Cannot open file '%s' to dump memory from instance '%s'\n", file, name);
            continue;
        }
        std::vector<uint8_t> buffer(kDumpChunk);
        uint64_t done = 0;
        uint64_t address = request.address;
        while (done < request.size) {
            const uint32_t units = static_cast<uint32_t>(std::min<uint64_t>(kDumpChunk, request.size - done));
            eslapi::VEXIAddrComplete_t start;
            start.location.spaceId = spaceId;
            start.location.addr = address;
            uint32_t read = 0;
            if (vexi->VEXIMemRead(start, units, 1, buffer.data(), &read, 0) != eslapi::VEXI_STATUS_OK) {
                reports->warning(kDumpError, __FILE__, __LINE__, "Failed to dump memory from instance '%s'", name);
                break;
            }
            // A target answering with nothing would hold the dump for ever.
            if (read == 0) {
                reports->warning(kDumpError, __FILE__, __LINE__,
                                 "Failed to dump memory from instance '%s': no memory read at address %s\n", name,
                                 hex(address).c_str());
                break;
            }
            read = std::min(read, units);
            if (std::fwrite(buffer.data(), 1, read, out.get()) != read) {
                reports->warning(kDumpError, __FILE__, __LINE__, "Failed to write memory dump to file '%s':\n", file);
                break;
            }
            done += read;
            address += read;
        }
    }
}

void SimulationEngine::setStatisticsEnabled(bool on)
{
    statEnabled_ = on && !initialised_;
}

void SimulationEngine::initStatistics()
{
    SCX_ENGINE_TRACE("initStatistics(): m_statEnabled=%s", boolText(statEnabled_));
    if (!statEnabled_)
        return;
    readProcessTimes(statStartUser_, statStartKernel_);
    kl::getSystemTimeMicroseconds(statStartWall_);
    statHasSubsystem_ = !subsystemOrder_.empty();
    statStartSimulated_ = scheduler_ != nullptr ? scheduler_->getCurrentTimeSeconds() : 0.0;
    instructionsAtStart_ = readInstructionCounts();
}

std::map<std::string, uint64_t> SimulationEngine::readInstructionCounts()
{
    std::map<std::string, uint64_t> counts;
    for (const eslapi::VEXITargetInfo_t* target : targets_) {
        if (!target->executesSoftware)
            continue;
        eslapi::VEXI* vexi = GetTarget(target->id);
        uint64_t count = 0;
        if (vexi != nullptr && vexi->VEXIGetInstructionCount(count) == eslapi::VEXI_STATUS_OK)
            counts[target->instanceName] = count;
    }
    return counts;
}

void SimulationEngine::collectStatistics()
{
    SCX_ENGINE_TRACE("collectStatistics(): m_statEnabled=%s", boolText(statEnabled_));
    if (!statEnabled_)
        return;
    readProcessTimes(statEndUser_, statEndKernel_);
    kl::getSystemTimeMicroseconds(statEndWall_);
    for (const auto& [instance, count] : readInstructionCounts()) {
        const auto start = instructionsAtStart_.find(instance);
        const uint64_t before = start != instructionsAtStart_.end() ? start->second : 0;
        instructionCounts_[instance] = count >= before ? count - before : count;
    }
}

void SimulationEngine::printStatistics()
{
    SCX_ENGINE_TRACE("printStatistics(): m_statEnabled=%s", boolText(statEnabled_));
    if (!statEnabled_)
        return;
    statEnabled_ = false;
    auto seconds = [](uint64_t start, uint64_t end) { return static_cast<double>(end - start) / 1000000.0; };
    const double simulated =
        std::max(0.0, (scheduler_ != nullptr ? scheduler_->getCurrentTimeSeconds() : 0.0) - statStartSimulated_);
    const double wall = seconds(statStartWall_, statEndWall_);
    const double user = seconds(statStartUser_, statEndUser_);
    const double system = seconds(statStartKernel_, statEndKernel_);
    const double index = wall > 0 ? simulated / wall : 0.0;

    const std::string& name = getName();
    std::string block =
        "\n--- " + name + " statistics: " + std::string(name.size() < 62 ? 62 - name.size() : 0, '-') + "\n";
    char line[eslapi::VEXI_TEXT_SIZE + 128];
    auto add = [&](const char* label, double value, const char* format) {
        std::snprintf(line, sizeof line, format, label, value);
        block += line;
    };
    add("Simulated time", simulated, "%-40s: %.6fs\n");
    add("User time", user, "%-40s: %.6fs\n");
    add("System time", system, "%-40s: %.6fs\n");
    add("Wall time", wall, "%-40s: %.6fs\n");
    if (statHasSubsystem_)
        add("Performance index", index, "%-40s: %.2f\n");
    const double cpu = user + system;
    for (const auto& [instance, count] : instructionCounts_) {
        // Without processor time measured there is no rate to tell.
        const double rate = cpu > 0 ? static_cast<double>(count) / cpu : 0.0;
        const unsigned long long instructions = count;
        if (statHasSubsystem_ || rate >= 1000000.0)
            std::snprintf(line, sizeof line, "%-40s: %6.2f MIPS (%12llu Inst)\n", instance.c_str(), rate / 1000000.0,
                          instructions);
        else
            std::snprintf(line, sizeof line, "%-40s: %6.2f KIPS (%12llu Inst)\n", instance.c_str(), rate / 1000.0,
                          instructions);
        block += line;
    }
    block += std::string(79, '-') + "\n";
    std::cout << block << std::flush;
}

void SimulationEngine::printPortNumber(bool on)
{
    SCX_ENGINE_TRACE("printPortNumber(%s)", boolText(on));
    if (!on)
        return;
    QZEnvironmentVariables::set_env_nonempty("SERVER_VEXI_PRINT_PORT", "1");
    QZEnvironmentVariables::set_env_nonempty("SELK_PRINT_PORT_NUMBER", "1");
}

} // namespace scx
