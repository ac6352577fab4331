#pragma once

#include "trace/plugins/cpi/CpiDefinitions.h"

#include <array>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

namespace CPIPerClass {

struct OpcodeEntry {
    uint32_t mask = 0;
    uint32_t value = 0;
    std::vector<ProhibitedPattern> prohibited;
    double cpi = 1.0;
    std::string name;
    // Each contained in this entry, sorted by entryLess.
    std::vector<OpcodeEntry> children;
    uint32_t instructionSize = 4;

    bool matches(uint32_t opcode) const;
    void dump(std::ostream& out, int indent) const;
};

bool entryLess(const OpcodeEntry& a, const OpcodeEntry& b);
bool identical(const OpcodeEntry& a, const OpcodeEntry& b);
bool contains(const OpcodeEntry& outer, const OpcodeEntry& inner);

class InstructionSetTable {
public:
    void insert(const OpcodeEntry& entry);
    void sort();
    // Number of deepest entries the opcode matches, their names appended to names.
    size_t countMatches(uint32_t opcode, uint32_t size, std::vector<std::string>& names) const;

    // The cycles of one opcode: through the index when it is built, else by a scan.
    double lookup(uint32_t opcode, uint32_t size) const
    {
        if (!indexed_)
            return scan(opcode, size);
        const bool wide = size == 4;
        const uint32_t key = wide ? (opcode & 0x7F) | (((opcode >> 12) & 7) << 7)
                                  : (opcode & 3) | (((opcode >> 13) & 7) << 2);
        const uint32_t* starts = wide ? wideStarts_.data() : narrowStarts_.data();
        const IndexSlot* slots = wide ? wideSlots_.data() : narrowSlots_.data();
        const uint32_t end = starts[key + 1];
        for (uint32_t i = starts[key]; i < end; ++i) {
            const IndexSlot& slot = slots[i];
            if ((opcode & slot.mask) != slot.value)
                continue;
            if (slot.entry == nullptr)
                return slot.cpi;
            return lookupFrom(slots + i, slots + end, opcode);
        }
        return defaultCpi;
    }
    double scan(uint32_t opcode, uint32_t size) const;
    // Buckets of top-level entries by the opcode's major opcode and funct3 bits.
    void buildIndex();
    bool indexed() const { return indexed_; }
    // Changes with every index built and every default CPI set; 0 while there is no index. Answers
    // remembered under one revision hold until it changes.
    uint32_t revision() const { return indexed_ ? revision_ : 0; }
    void setDefaultCpi(double cpi);

    std::vector<OpcodeEntry> entries;
    // Set through setDefaultCpi once indexed.
    double defaultCpi = 1.0;

private:
    // A top-level entry in a bucket: its pattern inline; the entry itself only when it has
    // prohibited patterns or children to look at.
    struct IndexSlot {
        uint32_t mask;
        uint32_t value;
        double cpi;
        const OpcodeEntry* entry;
    };

    double descend(const OpcodeEntry& top, uint32_t opcode) const;
    // The rest of a bucket from a slot whose pattern matched but whose entry has more to look at;
    // out of line, so that the common case stays small.
    double lookupFrom(const IndexSlot* slot, const IndexSlot* end, uint32_t opcode) const;

    bool indexed_ = false;
    uint32_t revision_ = 0;
    // Bucket k's slots are [starts[k], starts[k + 1]); kept inline, one load less per look-up.
    std::array<uint32_t, 1025> wideStarts_{};
    std::vector<IndexSlot> wideSlots_;
    std::array<uint32_t, 33> narrowStarts_{};
    std::vector<IndexSlot> narrowSlots_;
};

class CorePerformanceProfile {
public:
    explicit CorePerformanceProfile(std::string profileName = "") : name(std::move(profileName)) {}

    void setDefaultCpi(double cpi, EnumInstructSet set);
    void addEntry(EnumInstructSet set, uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited,
                  double cpi, const std::string& entryName, uint32_t size);
    bool hasPattern(EnumInstructSet set, const InstructionClass& c) const;
    void sortTables();
    void buildIndexes();

    bool checkSizes() const;
    bool checkAmbiguity(const Definitions& store) const;
    bool checkOpcode(uint32_t opcode, EnumInstructSet set) const;

    // Allocates nothing; set is a real instruction set.
    double computeCpi(uint32_t opcode, EnumInstructSet set) const
    {
        const uint32_t size = set == Utils::Quirl || set == Utils::QLXR ? (opcode >= 0xE8000000u ? 4 : 2) : 4;
        return tables[set].lookup(opcode, size);
    }
    // The same answer without the index.
    double computeCpiByScan(uint32_t opcode, EnumInstructSet set) const;

    void dump(std::ostream& out) const;

    InstructionSetTable tables[Utils::kInstructSetCount];
    std::string name;
};

bool findRepresentativeOpcode(const CorePerformanceProfile& profile, const InstructionClass& c, uint32_t& opcode);
void reportAmbiguousOpcode(uint32_t opcode, EnumInstructSet set, const std::vector<std::string>& names);

class ProfileSet {
public:
    ProfileSet();

    // Adds the store's definitions; the indexes are rebuilt whatever the outcome.
    bool resolve(const Definitions& store);
    CorePerformanceProfile& findOrAddProfile(const std::string& cpuType);
    const CorePerformanceProfile& profileFor(const std::string& cpuType) const;
    bool matchCpuMapping(const std::string& instanceName, std::string& cpuType) const;
    void dump(std::ostream& out) const;

    // A deque: handlers keep references to profiles while later files add more.
    std::deque<CorePerformanceProfile> profiles;
    CorePerformanceProfile defaultProfile;
    std::vector<CpuMapping> cpuMappings;

    // Member visits one group expansion may make.
    static constexpr size_t kMaxGroupVisits = size_t(1) << 20;

private:
    bool resolveSteps(const Definitions& store);
    bool applyClassEntry(const CpiEntry& e, CorePerformanceProfile& p, const Definitions& store);
    bool applyGroupEntry(const CpiEntry& e, CorePerformanceProfile& p, const Definitions& store);
    template <class Apply>
    bool applyToProfiles(const CpiEntry& e, Apply apply);
};

} // namespace CPIPerClass
