#pragma once

#include "trace/plugins/cpi/CpiUtils.h"

#include <string>
#include <vector>

namespace CPIPerClass {

using Utils::EnumInstructSet;

struct DefaultCpi {
    EnumInstructSet instructionSet = Utils::AnyInstructSet;
    std::string cpuType;
    double cpi = 1.0;
};

struct CpiEntry {
    std::string name;
    EnumInstructSet instructionSet = Utils::AnyInstructSet;
    std::string cpuType;
    double cpi = 1.0;
};

struct InstructionClass {
    std::string name;
    uint32_t mask = 0;
    uint32_t value = 0;
    std::vector<ProhibitedPattern> prohibited;
    EnumInstructSet instructionSet = Utils::AnyInstructSet;
    std::string cpuType;
    bool declared = true;
    uint32_t instructionSize = 4;
};

struct InstructionGroup {
    std::string name;
    std::vector<std::string> members;
    std::vector<std::string> mixIns;
    EnumInstructSet instructionSet = Utils::AnyInstructSet;
    std::string cpuType;
};

struct MixIn {
    std::string name;
    std::string suffix;
    uint32_t mask = 0;
    uint32_t value = 0;
};

struct CpuMapping {
    std::string instanceName;
    std::string cpuType;

    // "*" stands for any run of characters; each segment is taken at its leftmost occurrence.
    bool matches(const std::string& name) const;
};

struct CpuType {
    std::string name;
    std::vector<EnumInstructSet> instructionSets;
};

struct DefinedName {
    std::string name;
    EnumInstructSet instructionSet = Utils::AnyInstructSet;
    std::string cpuType;
};

bool setsMatch(EnumInstructSet a, EnumInstructSet b);
// Same number of patterns, each of one found in the other.
bool samePatterns(const std::vector<ProhibitedPattern>& a, const std::vector<ProhibitedPattern>& b);

// What a definition file and its includes define, checked as each definition is added. Every
// failing operation prints its line on the error stream and answers false.
class Definitions {
public:
    bool DefineClass(const std::string& name, uint32_t mask, uint32_t value,
                     const std::vector<ProhibitedPattern>& prohibited, const std::string& iset,
                     const std::string& cpuType, bool declared, uint32_t size);
    bool AddClass(const InstructionClass& c);
    bool DefineGroup(const std::string& name, const std::vector<std::string>& members, const std::string& iset,
                     const std::string& cpuType, const std::vector<std::string>& mixIns);
    bool AddGroup(const InstructionGroup& g);
    bool DefineMixIn(const std::string& name, uint32_t mask, uint32_t value, const std::string& suffix);
    bool AddMixIn(const MixIn& m);
    bool DefineCpuType(const std::string& name, const std::vector<std::string>& isets);
    bool DefineCpuMapping(const std::string& instanceName, const std::string& cpuType);
    bool DefineCpi(const std::string& name, const std::string& iset, const std::string& cpuType, double cpi);
    bool DefineDefault(const std::string& iset, const std::string& cpuType, double cpi);

    bool IsNameFree(const std::string& name, EnumInstructSet set, const std::string& cpuType) const;
    bool IsKnownCpuType(const std::string& cpuType) const;
    const InstructionClass* FindClass(const std::string& name, EnumInstructSet set, const std::string& cpuType) const;
    const InstructionGroup* FindGroup(const std::string& name, EnumInstructSet set, const std::string& cpuType) const;

    bool Merge(const Definitions& other);
    bool SortAndCheckAmbiguity();
    // True when at least one case was printed.
    bool checkCpiOverlaps() const;
    bool checkDefaultOverlaps() const;

    // Mixes every group with its mix-ins; outer (may be null) is searched for members only.
    bool MixGroups(const Definitions* outer);

    std::vector<DefaultCpi> defaults;
    std::vector<CpiEntry> cpis;
    std::vector<InstructionClass> classes;
    std::vector<InstructionGroup> groups;
    std::vector<MixIn> mixIns;
    std::vector<CpuMapping> cpuMappings;
    std::vector<CpuType> cpuTypes;
    std::vector<DefinedName> definedNames;
};

bool generalToSpecificLess(const CpiEntry& x, const CpiEntry& y);
bool generalToSpecificLess(const DefaultCpi& x, const DefaultCpi& y);

bool MixGroup(const InstructionGroup& g, const MixIn& m, Definitions& store, const Definitions* outer);
bool MixClass(const InstructionClass& c, const MixIn& m, Definitions& store);

// The processor models the library ships, known without a DefineCpuType.
extern const char* const kBuiltInCpuTypes[];
extern const size_t kBuiltInCpuTypeCount;

} // namespace CPIPerClass
