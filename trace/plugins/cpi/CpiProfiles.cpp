#include "trace/plugins/cpi/CpiProfiles.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <set>

namespace CPIPerClass {

namespace {

constexpr uint32_t kWideKeyBits = 0x0000707Fu;   // major opcode 6:0, funct3 14:12
constexpr uint32_t kNarrowKeyBits = 0x0000E003u; // quadrant 1:0, funct3 15:13
constexpr uint32_t kWideBuckets = 1024;
constexpr uint32_t kNarrowBuckets = 32;

uint32_t wideBits(uint32_t key)
{
    return (key & 0x7F) | ((key >> 7) << 12);
}

uint32_t narrowBits(uint32_t key)
{
    return (key & 3) | ((key >> 2) << 13);
}

bool matchesPattern(uint32_t x, uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited)
{
    if ((x & mask) != value)
        return false;
    for (const ProhibitedPattern& p : prohibited)
        if ((x & p.mask) == p.value)
            return false;
    return true;
}

// Whether an opcode with the key's bits could match the entry.
bool mayMatchKey(const OpcodeEntry& e, uint32_t keyBits, uint32_t keyMask)
{
    if ((keyBits & e.mask & keyMask) != (e.value & keyMask))
        return false;
    for (const ProhibitedPattern& p : e.prohibited)
        if ((p.mask & ~keyMask) == 0 && (keyBits & p.mask) == p.value)
            return false;
    return true;
}

bool lessPatterns(const std::vector<ProhibitedPattern>& a, const std::vector<ProhibitedPattern>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i].mask != b[i].mask)
            return a[i].mask < b[i].mask;
        if (a[i].value != b[i].value)
            return a[i].value < b[i].value;
    }
    return a.size() < b.size();
}

bool prohibitedCompatible(const std::vector<ProhibitedPattern>& outer, const std::vector<ProhibitedPattern>& inner,
                          uint32_t m, uint32_t v)
{
    for (const ProhibitedPattern& p : outer) {
        const bool covered = std::any_of(inner.begin(), inner.end(), [&](const ProhibitedPattern& q) {
            return ((p.mask & q.mask) == p.mask && (q.value & p.mask) == p.value) ||
                   ((q.mask & p.mask) == q.mask && (p.value & q.mask) == q.value);
        });
        if (!covered && (m & p.mask & p.value) == (m & p.mask & v))
            return false;
    }
    return true;
}

void insertInto(std::vector<OpcodeEntry>& list, const OpcodeEntry& n)
{
    for (OpcodeEntry& e : list) {
        if (contains(e, n)) {
            insertInto(e.children, n);
            return;
        }
        if (identical(e, n)) {
            e.cpi = n.cpi;
            return;
        }
    }
    OpcodeEntry top = n;
    std::vector<OpcodeEntry> rest;
    for (OpcodeEntry& e : list) {
        if (contains(top, e))
            insertInto(top.children, e);
        else
            rest.push_back(std::move(e));
    }
    std::vector<OpcodeEntry> replaced;
    replaced.reserve(rest.size() + 1);
    replaced.push_back(std::move(top));
    for (OpcodeEntry& e : rest)
        replaced.push_back(std::move(e));
    list = std::move(replaced);
}

void sortList(std::vector<OpcodeEntry>& list)
{
    std::sort(list.begin(), list.end(), entryLess);
    for (OpcodeEntry& e : list)
        sortList(e.children);
}

size_t countIn(const std::vector<OpcodeEntry>& list, uint32_t x, const uint32_t* size, std::vector<std::string>& names)
{
    size_t count = 0;
    for (const OpcodeEntry& e : list) {
        if ((size != nullptr && e.instructionSize != *size) || !e.matches(x))
            continue;
        const size_t below = countIn(e.children, x, nullptr, names);
        if (below == 0) {
            names.push_back(e.name);
            count += 1;
        } else {
            count += below;
        }
    }
    return count;
}

bool checkDescendants(const OpcodeEntry& root, const OpcodeEntry& parent)
{
    bool good = true;
    for (const OpcodeEntry& d : parent.children) {
        if (d.instructionSize != root.instructionSize) {
            std::cerr << "ERROR: Inst \"" << d.name << "\" has size " << d.instructionSize << " but its root is Inst \""
                      << root.name << "\" of size " << root.instructionSize << "." << std::endl;
            good = false;
            continue;
        }
        good = checkDescendants(root, d) && good;
    }
    return good;
}

// Spreads the bits of i, lowest first, into the set bits of positions.
uint32_t spreadBits(uint64_t i, uint32_t positions)
{
    uint32_t t = 0;
    for (uint32_t bit = 1; bit != 0 && i != 0; bit <<= 1) {
        if ((positions & bit) == 0)
            continue;
        if ((i & 1) != 0)
            t |= bit;
        i >>= 1;
    }
    return t;
}

int bitCount(uint32_t x)
{
    int n = 0;
    for (; x != 0; x &= x - 1)
        ++n;
    return n;
}

OpcodeEntry patternOf(const InstructionClass& c)
{
    OpcodeEntry e;
    e.mask = c.mask;
    e.value = c.value;
    e.prohibited = c.prohibited;
    e.name = c.name;
    e.instructionSize = c.instructionSize;
    return e;
}

std::string joinPath(const std::vector<std::string>& path)
{
    std::string text;
    for (size_t i = 0; i < path.size(); ++i)
        text += (i == 0 ? "" : " contains ") + path[i];
    return text;
}

// A group's member list flattened into class names, each kept once.
class GroupExpansion {
public:
    GroupExpansion(const Definitions& store, EnumInstructSet set, const std::string& cpuType)
        : store_(store), set_(set), cpuType_(cpuType)
    {
    }

    bool expand(const std::string& name, std::vector<std::string>& classes)
    {
        const InstructionGroup* g = store_.FindGroup(name, set_, cpuType_);
        if (g == nullptr) {
            std::cerr << "ERROR: Couldn't find definition for group named:" << name << std::endl;
            return false;
        }
        path_.assign(1, name);
        return members(g->members, 0, classes);
    }

private:
    bool members(const std::vector<std::string>& list, int depth, std::vector<std::string>& classes)
    {
        if (depth > 64) {
            std::cerr << "ERROR: Aparently endless group indirection detected: " << joinPath(path_) << std::endl;
            return false;
        }
        for (const std::string& m : list) {
            if (++visits_ > ProfileSet::kMaxGroupVisits) {
                std::cerr << "ERROR: Instruction Group '" << path_.front() << "' reaches more than "
                          << ProfileSet::kMaxGroupVisits << " members through its groups." << std::endl;
                return false;
            }
            const InstructionGroup* g = store_.FindGroup(m, set_, cpuType_);
            if (g == nullptr) {
                if (seen_.insert(m).second)
                    classes.push_back(m);
                continue;
            }
            if (std::find(path_.begin(), path_.end(), m) != path_.end()) {
                std::cerr << "ERROR: Circular dependency detected: ";
                for (const std::string& p : path_)
                    std::cerr << p << " contains ";
                std::cerr << m << std::endl;
                return false;
            }
            path_.push_back(m);
            if (!members(g->members, depth + 1, classes))
                return false;
            path_.pop_back();
        }
        return true;
    }

    const Definitions& store_;
    EnumInstructSet set_;
    const std::string& cpuType_;
    std::vector<std::string> path_;
    std::set<std::string> seen_;
    size_t visits_ = 0;
};

// Sets 0 to the last real one for "any", else the set alone.
std::vector<EnumInstructSet> setsOf(EnumInstructSet set)
{
    std::vector<EnumInstructSet> sets;
    if (set == Utils::AnyInstructSet) {
        for (int s = 0; s < Utils::kInstructSetCount; ++s)
            sets.push_back(EnumInstructSet(s));
    } else {
        sets.push_back(set);
    }
    return sets;
}

} // namespace

bool OpcodeEntry::matches(uint32_t opcode) const
{
    return matchesPattern(opcode, mask, value, prohibited);
}

void OpcodeEntry::dump(std::ostream& out, int indent) const
{
    out << std::string(size_t(indent), ' ') << std::hex << std::setfill('0');
    out << "(0x" << std::setw(8) << mask << "|0x" << std::setw(8) << value << ") ";
    if (prohibited.size() == 1) {
        out << "Prohibited(0x" << std::setw(8) << prohibited[0].mask << "|0x" << std::setw(8) << prohibited[0].value
            << ") ";
    } else if (prohibited.size() > 1) {
        out << "Prohibited[";
        for (size_t i = 0; i < prohibited.size(); ++i)
            out << (i == 0 ? "" : " && ") << "(0x" << std::setw(8) << prohibited[i].mask << "|0x" << std::setw(8)
                << prohibited[i].value << ")";
        out << "] ";
    }
    out << "Cpi:" << std::dec << cpi << " Name:" << name << "\n";
    for (const OpcodeEntry& child : children)
        child.dump(out, indent + 4);
}

bool entryLess(const OpcodeEntry& a, const OpcodeEntry& b)
{
    if (a.mask != b.mask)
        return a.mask < b.mask;
    if (a.value != b.value)
        return a.value < b.value;
    return lessPatterns(a.prohibited, b.prohibited);
}

bool identical(const OpcodeEntry& a, const OpcodeEntry& b)
{
    return a.mask == b.mask && a.value == b.value && samePatterns(a.prohibited, b.prohibited);
}

bool contains(const OpcodeEntry& a, const OpcodeEntry& b)
{
    return (a.mask & b.mask) == a.mask && (b.value & a.mask) == a.value &&
           prohibitedCompatible(a.prohibited, b.prohibited, b.mask, b.value) && !identical(a, b) &&
           a.instructionSize == b.instructionSize;
}

void InstructionSetTable::insert(const OpcodeEntry& entry)
{
    indexed_ = false;
    insertInto(entries, entry);
}

void InstructionSetTable::sort()
{
    indexed_ = false;
    sortList(entries);
}

size_t InstructionSetTable::countMatches(uint32_t opcode, uint32_t size, std::vector<std::string>& names) const
{
    return countIn(entries, opcode, &size, names);
}

double InstructionSetTable::descend(const OpcodeEntry& top, uint32_t opcode) const
{
    const OpcodeEntry* e = &top;
    for (;;) {
        const OpcodeEntry* next = nullptr;
        for (const OpcodeEntry& child : e->children)
            if (child.matches(opcode)) {
                next = &child;
                break;
            }
        if (next == nullptr)
            return e->cpi;
        e = next;
    }
}

double InstructionSetTable::scan(uint32_t opcode, uint32_t size) const
{
    for (const OpcodeEntry& e : entries)
        if (e.instructionSize == size && e.matches(opcode))
            return descend(e, opcode);
    return defaultCpi;
}

double InstructionSetTable::lookupFrom(const IndexSlot* slot, const IndexSlot* end, uint32_t opcode) const
{
    for (; slot != end; ++slot) {
        if ((opcode & slot->mask) != slot->value)
            continue;
        if (slot->entry == nullptr)
            return slot->cpi;
        if (slot->entry->matches(opcode))
            return descend(*slot->entry, opcode);
    }
    return defaultCpi;
}

void InstructionSetTable::buildIndex()
{
    auto build = [this](uint32_t size, uint32_t buckets, uint32_t keyMask, uint32_t (*bitsOf)(uint32_t),
                        uint32_t* starts, std::vector<IndexSlot>& slots) {
        slots.clear();
        for (uint32_t key = 0; key < buckets; ++key) {
            starts[key] = uint32_t(slots.size());
            for (const OpcodeEntry& e : entries) {
                if (e.instructionSize != size || !mayMatchKey(e, bitsOf(key), keyMask))
                    continue;
                const bool plain = e.prohibited.empty() && e.children.empty();
                slots.push_back({e.mask, e.value, e.cpi, plain ? nullptr : &e});
            }
        }
        starts[buckets] = uint32_t(slots.size());
    };
    static_assert(kWideBuckets + 1 == std::tuple_size<decltype(wideStarts_)>::value, "wide buckets");
    static_assert(kNarrowBuckets + 1 == std::tuple_size<decltype(narrowStarts_)>::value, "narrow buckets");
    build(4, kWideBuckets, kWideKeyBits, wideBits, wideStarts_.data(), wideSlots_);
    build(2, kNarrowBuckets, kNarrowKeyBits, narrowBits, narrowStarts_.data(), narrowSlots_);
    indexed_ = true;
    if (++revision_ == 0)
        revision_ = 1;
}

void InstructionSetTable::setDefaultCpi(double cpi)
{
    defaultCpi = cpi;
    if (++revision_ == 0)
        revision_ = 1;
}

void CorePerformanceProfile::setDefaultCpi(double cpi, EnumInstructSet set)
{
    for (EnumInstructSet s : setsOf(set))
        tables[s].setDefaultCpi(cpi);
}

void CorePerformanceProfile::addEntry(EnumInstructSet set, uint32_t mask, uint32_t value,
                                      const std::vector<ProhibitedPattern>& prohibited, double cpi,
                                      const std::string& entryName, uint32_t size)
{
    OpcodeEntry e;
    e.mask = mask;
    e.value = value;
    e.prohibited = prohibited;
    e.cpi = cpi;
    e.name = entryName;
    e.instructionSize = size;
    tables[set].insert(e);
}

bool CorePerformanceProfile::hasPattern(EnumInstructSet set, const InstructionClass& c) const
{
    const OpcodeEntry pattern = patternOf(c);
    const std::vector<OpcodeEntry>* list = &tables[set].entries;
    for (size_t i = 0; i < list->size();) {
        const OpcodeEntry& e = (*list)[i];
        if (identical(e, pattern))
            return true;
        if (contains(e, pattern)) {
            list = &e.children;
            i = 0;
            continue;
        }
        ++i;
    }
    return false;
}

void CorePerformanceProfile::sortTables()
{
    for (InstructionSetTable& t : tables)
        t.sort();
}

void CorePerformanceProfile::buildIndexes()
{
    for (InstructionSetTable& t : tables)
        t.buildIndex();
}

bool CorePerformanceProfile::checkSizes() const
{
    bool good = true;
    for (const InstructionSetTable& t : tables)
        for (const OpcodeEntry& root : t.entries)
            good = checkDescendants(root, root) && good;
    return good;
}

void reportAmbiguousOpcode(uint32_t opcode, EnumInstructSet set, const std::vector<std::string>& names)
{
    std::cerr << "ERROR: Instruction with opcode:0x" << std::hex << opcode << std::dec
              << " maps to multiple instruction classes" << " in instruction set \""
              << Utils::GetInstructionSetName(set) << "\" (";
    for (size_t i = 0; i < names.size(); ++i)
        std::cerr << (i == 0 ? "" : ",") << "\"" << names[i] << "\"";
    std::cerr << ")" << std::endl;
}

bool CorePerformanceProfile::checkOpcode(uint32_t opcode, EnumInstructSet set) const
{
    bool good = true;
    for (EnumInstructSet t : setsOf(set)) {
        std::vector<std::string> names;
        const uint32_t size = Utils::GetInstructionSize(opcode, t);
        if (tables[t].countMatches(opcode, size, names) >= 2) {
            reportAmbiguousOpcode(opcode, t, names);
            good = false;
        }
    }
    return good;
}

bool findRepresentativeOpcode(const CorePerformanceProfile&, const InstructionClass& c, uint32_t& opcode)
{
    std::vector<std::vector<ProhibitedPattern>> clusters;
    for (const ProhibitedPattern& p : c.prohibited) {
        std::vector<size_t> touched;
        for (size_t i = 0; i < clusters.size(); ++i)
            for (const ProhibitedPattern& q : clusters[i])
                if ((q.mask & p.mask) != 0) {
                    touched.push_back(i);
                    break;
                }
        if (touched.empty()) {
            clusters.push_back({p});
            continue;
        }
        std::vector<ProhibitedPattern>& first = clusters[touched[0]];
        for (size_t k = 1; k < touched.size(); ++k)
            first.insert(first.end(), clusters[touched[k]].begin(), clusters[touched[k]].end());
        first.push_back(p);
        for (size_t k = touched.size(); k-- > 1;)
            clusters.erase(clusters.begin() + std::ptrdiff_t(touched[k]));
    }
    uint32_t x = c.value;
    for (const std::vector<ProhibitedPattern>& cluster : clusters) {
        uint32_t all = 0;
        uint32_t many = 0;
        for (const ProhibitedPattern& p : cluster) {
            many |= all & p.mask;
            all |= p.mask;
        }
        const uint32_t single = all & ~many;
        const uint32_t shared = all & ~single;
        uint32_t forced = 0;
        for (const ProhibitedPattern& p : cluster)
            forced |= single & p.mask & ~p.value;
        const int n = bitCount(shared);
        const uint64_t limit = std::min<uint64_t>(uint64_t(1) << n, uint64_t(1) << 20);
        bool found = false;
        for (uint64_t i = 0; i < limit && !found; ++i) {
            const uint32_t candidate = forced | spreadBits(i, shared);
            found = std::none_of(cluster.begin(), cluster.end(),
                                 [&](const ProhibitedPattern& p) { return (candidate & p.mask) == p.value; });
            if (found)
                x |= candidate;
        }
        if (!found) {
            std::cerr << "ERROR: Couldn't find an opcode which could match this instruction." << std::endl;
            return false;
        }
    }
    opcode = x;
    return true;
}

bool CorePerformanceProfile::checkAmbiguity(const Definitions& store) const
{
    bool good = true;
    for (const InstructionClass& c : store.classes) {
        bool overlapping = false;
        for (size_t i = 0; i < c.prohibited.size() && !overlapping; ++i)
            for (size_t j = i + 1; j < c.prohibited.size() && !overlapping; ++j)
                overlapping = (c.prohibited[i].mask & c.prohibited[j].mask) != 0;
        uint32_t x = c.value;
        if (overlapping) {
            if (!findRepresentativeOpcode(*this, c, x)) {
                good = false;
                continue;
            }
        } else {
            for (const ProhibitedPattern& p : c.prohibited)
                x |= p.mask & ~p.value;
        }
        good = checkOpcode(x, c.instructionSet) && good;
    }
    return good;
}

double CorePerformanceProfile::computeCpiByScan(uint32_t opcode, EnumInstructSet set) const
{
    return tables[set].scan(opcode, Utils::GetInstructionSize(opcode, set));
}

void CorePerformanceProfile::dump(std::ostream& out) const
{
    const std::string rule(80, '-');
    out << rule << "\n" << "Core Performance Profile: " << name << "\n" << rule << "\n";
    for (int s = 0; s < Utils::kInstructSetCount; ++s) {
        out << "Instruction Set: " << Utils::GetInstructionSetName(s) << " Default Cpi:" << tables[s].defaultCpi
            << "\n";
        for (const OpcodeEntry& e : tables[s].entries)
            e.dump(out, 4);
    }
}

ProfileSet::ProfileSet() : defaultProfile("Default TAV Core")
{
    defaultProfile.buildIndexes();
}

CorePerformanceProfile& ProfileSet::findOrAddProfile(const std::string& cpuType)
{
    for (CorePerformanceProfile& p : profiles)
        if (p.name == cpuType)
            return p;
    profiles.push_back(defaultProfile);
    profiles.back().name = cpuType;
    return profiles.back();
}

const CorePerformanceProfile& ProfileSet::profileFor(const std::string& cpuType) const
{
    for (const CorePerformanceProfile& p : profiles)
        if (p.name == cpuType)
            return p;
    return defaultProfile;
}

bool ProfileSet::matchCpuMapping(const std::string& instanceName, std::string& cpuType) const
{
    for (const CpuMapping& m : cpuMappings) {
        if (!m.matches(instanceName))
            continue;
        std::cout << "CPIPerClassPlugin:" << instanceName << " matched " << m.instanceName << " (mapped to "
                  << m.cpuType << ")" << std::endl;
        cpuType = m.cpuType;
        return true;
    }
    return false;
}

void ProfileSet::dump(std::ostream& out) const
{
    if (!cpuMappings.empty()) {
        out << "CPI Per Class Mappings:\n";
        for (const CpuMapping& m : cpuMappings)
            out << m.instanceName << " -> " << m.cpuType << "\n";
    }
    defaultProfile.dump(out);
    for (const CorePerformanceProfile& p : profiles)
        p.dump(out);
}

bool ProfileSet::applyClassEntry(const CpiEntry& e, CorePerformanceProfile& p, const Definitions& store)
{
    for (EnumInstructSet s : setsOf(e.instructionSet)) {
        const InstructionClass* c = store.FindClass(e.name, s, p.name);
        if (c == nullptr) {
            std::cerr << "ERROR: Instruction Class or Group '" << e.name << "' has no definition, when Instruction Set is '"
                      << Utils::GetInstructionSetName(s) << "' and the CPU Type is '" << p.name << "'." << std::endl;
            return false;
        }
        p.addEntry(s, c->mask, c->value, c->prohibited, e.cpi, e.name, c->instructionSize);
    }
    return true;
}

bool ProfileSet::applyGroupEntry(const CpiEntry& e, CorePerformanceProfile& p, const Definitions& store)
{
    for (EnumInstructSet s : setsOf(e.instructionSet)) {
        std::vector<std::string> names;
        if (!GroupExpansion(store, s, p.name).expand(e.name, names)) {
            std::cerr << "ERROR: Instruction Group '" << e.name << "' could not be expanded, " << "Instruction Set is '"
                      << Utils::GetInstructionSetName(s) << "' " << "and the CPU Type is '" << p.name << "'."
                      << std::endl;
            return false;
        }
        for (const std::string& n : names) {
            const InstructionClass* c = store.FindClass(n, s, p.name);
            if (c == nullptr) {
                std::cerr << "ERROR: Instruction Class '" << n << "' has no definition, when Instruction Set is '"
                          << Utils::GetInstructionSetName(s) << "' and the CPU Type is '" << p.name << "'."
                          << std::endl;
                return false;
            }
            if (!p.hasPattern(s, *c))
                p.addEntry(s, c->mask, c->value, c->prohibited, e.cpi, c->name, c->instructionSize);
        }
    }
    return true;
}

template <class Apply>
bool ProfileSet::applyToProfiles(const CpiEntry& e, Apply apply)
{
    if (e.cpuType != "*")
        return apply(findOrAddProfile(e.cpuType));
    if (!apply(defaultProfile))
        return false;
    for (CorePerformanceProfile& p : profiles)
        if (!apply(p))
            return false;
    return true;
}

bool ProfileSet::resolveSteps(const Definitions& store)
{
    for (const DefaultCpi& d : store.defaults) {
        if (d.cpuType == "*") {
            defaultProfile.setDefaultCpi(d.cpi, d.instructionSet);
            for (CorePerformanceProfile& p : profiles)
                p.setDefaultCpi(d.cpi, d.instructionSet);
        } else {
            findOrAddProfile(d.cpuType).setDefaultCpi(d.cpi, d.instructionSet);
        }
    }
    std::vector<CpiEntry> classEntries;
    std::vector<CpiEntry> groupEntries;
    for (const CpiEntry& e : store.cpis) {
        const bool isGroup = std::any_of(store.groups.begin(), store.groups.end(), [&](const InstructionGroup& g) {
            return setsMatch(g.instructionSet, e.instructionSet) && Utils::WildcardEquals(g.cpuType, e.cpuType) &&
                   g.name == e.name;
        });
        (isGroup ? groupEntries : classEntries).push_back(e);
    }
    for (const CpiEntry& e : classEntries)
        if (!applyToProfiles(e, [&](CorePerformanceProfile& p) { return applyClassEntry(e, p, store); }))
            return false;
    for (const CpiEntry& e : groupEntries)
        if (!applyToProfiles(e, [&](CorePerformanceProfile& p) { return applyGroupEntry(e, p, store); }))
            return false;
    defaultProfile.sortTables();
    for (CorePerformanceProfile& p : profiles)
        p.sortTables();
    bool sizesGood = defaultProfile.checkSizes();
    for (const CorePerformanceProfile& p : profiles)
        sizesGood = p.checkSizes() && sizesGood;
    if (!sizesGood)
        return false;
    bool unambiguous = defaultProfile.checkAmbiguity(store);
    for (const CorePerformanceProfile& p : profiles)
        unambiguous = p.checkAmbiguity(store) && unambiguous;
    if (!unambiguous)
        return false;
    cpuMappings.insert(cpuMappings.end(), store.cpuMappings.begin(), store.cpuMappings.end());
    return true;
}

bool ProfileSet::resolve(const Definitions& store)
{
    const bool result = resolveSteps(store);
    defaultProfile.buildIndexes();
    for (CorePerformanceProfile& p : profiles)
        p.buildIndexes();
    return result;
}

} // namespace CPIPerClass
