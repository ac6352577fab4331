#include "trace/plugins/cpi/CpiDefinitions.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace CPIPerClass {

const char* const kBuiltInCpuTypes[] = {"TAV_Pellix-K2"};
const size_t kBuiltInCpuTypeCount = sizeof(kBuiltInCpuTypes) / sizeof(kBuiltInCpuTypes[0]);

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

bool nameTaken(const std::string& name)
{
    std::cerr << "ERROR: The same name " << quoted(name) << " is used within the same instruction set and CPU type."
              << std::endl;
    return false;
}

bool valueNotMasked()
{
    std::cerr << "ERROR: The Value isn't masked by the Mask" << std::endl;
    return false;
}

std::string mixedName(const std::string& name, const MixIn& m)
{
    return name + "_" + m.suffix;
}

template <class Record>
const Record* findNamed(const std::vector<Record>& list, const std::string& name, EnumInstructSet set,
                        const std::string& cpuType)
{
    for (const Record& r : list)
        if (r.name == name && setsMatch(r.instructionSet, set) && Utils::WildcardEquals(r.cpuType, cpuType))
            return &r;
    return nullptr;
}

} // namespace

bool setsMatch(EnumInstructSet a, EnumInstructSet b)
{
    return a == Utils::AnyInstructSet || b == Utils::AnyInstructSet || a == b;
}

bool samePatterns(const std::vector<ProhibitedPattern>& a, const std::vector<ProhibitedPattern>& b)
{
    if (a.size() != b.size())
        return false;
    for (const ProhibitedPattern& p : a)
        if (std::find(b.begin(), b.end(), p) == b.end())
            return false;
    return true;
}

bool CpuMapping::matches(const std::string& name) const
{
    const std::string& pattern = instanceName;
    size_t star = pattern.find('*');
    if (star == std::string::npos)
        return pattern == name;
    if (name.compare(0, star, pattern, 0, star) != 0 || name.size() < star)
        return false;
    size_t position = star;
    while (star != std::string::npos) {
        const size_t next = pattern.find('*', star + 1);
        const std::string segment =
            pattern.substr(star + 1, next == std::string::npos ? std::string::npos : next - star - 1);
        const size_t found = name.find(segment, position);
        if (found == std::string::npos)
            return false;
        position = found + segment.size();
        if (next == std::string::npos)
            return star + 1 == pattern.size() || position == name.size();
        star = next;
    }
    return true;
}

bool Definitions::IsKnownCpuType(const std::string& cpuType) const
{
    if (cpuType == "*")
        return true;
    for (size_t i = 0; i < kBuiltInCpuTypeCount; ++i)
        if (cpuType == kBuiltInCpuTypes[i])
            return true;
    for (const CpuType& t : cpuTypes)
        if (t.name == cpuType)
            return true;
    std::cerr << "Unknown Cpu Type: '" << cpuType << "' (Any user defined CPU Types must be defined before use)"
              << std::endl;
    return false;
}

bool Definitions::IsNameFree(const std::string& name, EnumInstructSet set, const std::string& cpuType) const
{
    return findNamed(definedNames, name, set, cpuType) == nullptr;
}

const InstructionClass* Definitions::FindClass(const std::string& name, EnumInstructSet set,
                                               const std::string& cpuType) const
{
    return findNamed(classes, name, set, cpuType);
}

const InstructionGroup* Definitions::FindGroup(const std::string& name, EnumInstructSet set,
                                               const std::string& cpuType) const
{
    return findNamed(groups, name, set, cpuType);
}

bool Definitions::AddClass(const InstructionClass& c)
{
    if (!IsKnownCpuType(c.cpuType))
        return false;
    if ((c.value & c.mask) != c.value)
        return valueNotMasked();
    for (const ProhibitedPattern& p : c.prohibited) {
        if ((p.value & p.mask) != p.value) {
            std::cerr << "ERROR: The prohibited value isn't masked by the prohibited mask" << std::endl;
            return false;
        }
        if ((c.mask & p.mask) != 0) {
            std::cerr << "ERROR: The Value Mask and Prohibited Mask have bits in common." << std::endl;
            return false;
        }
    }
    if (!IsNameFree(c.name, c.instructionSet, c.cpuType))
        return nameTaken(c.name);
    for (const InstructionClass& other : classes) {
        if (setsMatch(other.instructionSet, c.instructionSet) && Utils::WildcardEquals(other.cpuType, c.cpuType) &&
            other.mask == c.mask && other.value == c.value && samePatterns(other.prohibited, c.prohibited)) {
            std::cerr << "Error: Instruction class " << quoted(c.name) << " has the same encoding as "
                      << quoted(other.name) << " for the same instruction set and cpu type." << std::endl;
            return false;
        }
    }
    classes.push_back(c);
    definedNames.push_back({c.name, c.instructionSet, c.cpuType});
    return true;
}

bool Definitions::DefineClass(const std::string& name, uint32_t mask, uint32_t value,
                              const std::vector<ProhibitedPattern>& prohibited, const std::string& iset,
                              const std::string& cpuType, bool declared, uint32_t size)
{
    const EnumInstructSet set = Utils::GetInstructionSet(iset);
    if (set == Utils::InvalidInstructSet)
        return false;
    return AddClass({name, mask, value, prohibited, set, cpuType, declared, size});
}

bool Definitions::AddGroup(const InstructionGroup& g)
{
    if (!IsKnownCpuType(g.cpuType))
        return false;
    if (!IsNameFree(g.name, g.instructionSet, g.cpuType))
        return nameTaken(g.name);
    groups.push_back(g);
    definedNames.push_back({g.name, g.instructionSet, g.cpuType});
    return true;
}

bool Definitions::DefineGroup(const std::string& name, const std::vector<std::string>& members,
                              const std::string& iset, const std::string& cpuType,
                              const std::vector<std::string>& mixInNames)
{
    const EnumInstructSet set = Utils::GetInstructionSet(iset);
    if (set == Utils::InvalidInstructSet)
        return false;
    return AddGroup({name, members, mixInNames, set, cpuType});
}

bool Definitions::AddMixIn(const MixIn& m)
{
    if (!IsNameFree(m.name, Utils::AnyInstructSet, "*")) {
        std::cerr << "ERROR: The same name " << quoted(m.name) << " is used for a Mix-In as already exists."
                  << std::endl;
        return false;
    }
    if ((m.value & m.mask) != m.value)
        return valueNotMasked();
    mixIns.push_back(m);
    definedNames.push_back({m.name, Utils::AnyInstructSet, "*"});
    return true;
}

bool Definitions::DefineMixIn(const std::string& name, uint32_t mask, uint32_t value, const std::string& suffix)
{
    return AddMixIn({name, suffix, mask, value});
}

bool Definitions::DefineCpuType(const std::string& name, const std::vector<std::string>& isets)
{
    CpuType type{name, {}};
    for (const std::string& text : isets) {
        const EnumInstructSet set = Utils::GetInstructionSet(text);
        if (set == Utils::InvalidInstructSet)
            return false;
        type.instructionSets.push_back(set);
    }
    cpuTypes.push_back(type);
    return true;
}

bool Definitions::DefineCpuMapping(const std::string& instanceName, const std::string& cpuType)
{
    if (!IsKnownCpuType(cpuType))
        return false;
    if (cpuType == "*") {
        std::cerr << "ERROR: Nonsense to MapCPU to * (any) CPU" << std::endl;
        return false;
    }
    cpuMappings.push_back({instanceName, cpuType});
    return true;
}

bool Definitions::DefineCpi(const std::string& name, const std::string& iset, const std::string& cpuType, double cpi)
{
    const EnumInstructSet set = Utils::GetInstructionSet(iset);
    if (set == Utils::InvalidInstructSet || !IsKnownCpuType(cpuType))
        return false;
    cpis.push_back({name, set, cpuType, cpi});
    return true;
}

bool Definitions::DefineDefault(const std::string& iset, const std::string& cpuType, double cpi)
{
    const EnumInstructSet set = Utils::GetInstructionSet(iset);
    if (set == Utils::InvalidInstructSet || !IsKnownCpuType(cpuType))
        return false;
    defaults.push_back({set, cpuType, cpi});
    return true;
}

bool Definitions::Merge(const Definitions& other)
{
    cpuTypes.insert(cpuTypes.end(), other.cpuTypes.begin(), other.cpuTypes.end());
    defaults.insert(defaults.end(), other.defaults.begin(), other.defaults.end());
    for (const InstructionClass& c : other.classes)
        if (!AddClass(c))
            return false;
    for (const InstructionGroup& g : other.groups)
        if (!AddGroup(g))
            return false;
    for (const MixIn& m : other.mixIns)
        if (!AddMixIn(m))
            return false;
    cpis.insert(cpis.end(), other.cpis.begin(), other.cpis.end());
    cpuMappings.insert(cpuMappings.end(), other.cpuMappings.begin(), other.cpuMappings.end());
    return true;
}

namespace {

template <class Entry>
bool generalFirst(const Entry& x, const Entry& y)
{
    const bool xAny = x.instructionSet == Utils::AnyInstructSet;
    const bool yAny = y.instructionSet == Utils::AnyInstructSet;
    if (xAny != yAny)
        return xAny;
    return x.cpuType == "*" && y.cpuType != "*";
}

} // namespace

bool generalToSpecificLess(const CpiEntry& x, const CpiEntry& y)
{
    return generalFirst(x, y);
}

bool generalToSpecificLess(const DefaultCpi& x, const DefaultCpi& y)
{
    return generalFirst(x, y);
}

bool Definitions::checkCpiOverlaps() const
{
    bool found = false;
    for (const CpiEntry& a : cpis) {
        if (a.cpuType == "*" || a.instructionSet != Utils::AnyInstructSet)
            continue;
        for (const CpiEntry& b : cpis) {
            if (b.cpuType != "*" || b.instructionSet == Utils::AnyInstructSet || b.name != a.name)
                continue;
            const bool settled = std::any_of(cpis.begin(), cpis.end(), [&](const CpiEntry& e) {
                return e.instructionSet == b.instructionSet && e.cpuType == a.cpuType && e.name == a.name;
            });
            if (!settled) {
                std::cerr << "ERROR: Two CPI values for Class " << quoted(a.name) << " that could apply for CPU "
                          << quoted(a.cpuType) << " with the instruction set as "
                          << quoted(Utils::GetInstructionSetName(b.instructionSet)) << std::endl;
                found = true;
            }
        }
    }
    return found;
}

bool Definitions::checkDefaultOverlaps() const
{
    bool found = false;
    for (const DefaultCpi& a : defaults) {
        if (a.cpuType == "*" || a.instructionSet != Utils::AnyInstructSet)
            continue;
        for (const DefaultCpi& b : defaults) {
            if (b.cpuType != "*" || b.instructionSet == Utils::AnyInstructSet)
                continue;
            const bool settled = std::any_of(defaults.begin(), defaults.end(), [&](const DefaultCpi& e) {
                return e.instructionSet == b.instructionSet && e.cpuType == a.cpuType;
            });
            if (!settled) {
                std::cerr << "ERROR: Two defaults for CPI that could apply for CPU " << quoted(a.cpuType)
                          << " with the instruction set as " << Utils::GetInstructionSetName(b.instructionSet)
                          << std::endl;
                found = true;
            }
        }
    }
    return found;
}

bool Definitions::SortAndCheckAmbiguity()
{
    std::stable_sort(defaults.begin(), defaults.end(),
                     [](const DefaultCpi& x, const DefaultCpi& y) { return generalToSpecificLess(x, y); });
    std::stable_sort(cpis.begin(), cpis.end(),
                     [](const CpiEntry& x, const CpiEntry& y) { return generalToSpecificLess(x, y); });
    const DefaultCpi* first = nullptr;
    for (const DefaultCpi& d : defaults) {
        if (d.instructionSet != Utils::AnyInstructSet || d.cpuType != "*")
            continue;
        if (first == nullptr) {
            first = &d;
        } else if (!(d.cpi == first->cpi)) {
            std::cerr << "Error: More than one default CPI matching " << "any ISet with any CPU Typename."
                      << std::endl;
            return false;
        }
    }
    const bool defaultCases = checkDefaultOverlaps();
    const bool cpiCases = checkCpiOverlaps();
    if (defaultCases || cpiCases) {
        std::cerr << "ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above." << std::endl;
        return false;
    }
    return true;
}

namespace {

// A member as mixing looks it up: a class first, then a group, in the store and then in outer.
const InstructionGroup* memberGroup(const std::string& member, const InstructionGroup& g, const Definitions& store,
                                    const Definitions* outer)
{
    if (store.FindClass(member, g.instructionSet, g.cpuType) != nullptr ||
        (outer != nullptr && outer->FindClass(member, g.instructionSet, g.cpuType) != nullptr))
        return nullptr;
    const InstructionGroup* h = store.FindGroup(member, g.instructionSet, g.cpuType);
    if (h == nullptr && outer != nullptr)
        h = outer->FindGroup(member, g.instructionSet, g.cpuType);
    return h;
}

// Depth-first walk that finds a group containing itself; each group is walked once.
class CycleFinder {
public:
    CycleFinder(const Definitions& store, const Definitions* outer) : store_(store), outer_(outer) {}

    bool walk(const InstructionGroup& g)
    {
        if (done_.count(&g) != 0)
            return true;
        path_.push_back(&g);
        for (const std::string& member : g.members) {
            const InstructionGroup* h = memberGroup(member, g, store_, outer_);
            if (h == nullptr)
                continue;
            if (std::find(path_.begin(), path_.end(), h) != path_.end()) {
                std::cerr << "ERROR: Circular dependency detected: ";
                for (const InstructionGroup* p : path_)
                    std::cerr << p->name << " contains ";
                std::cerr << member << std::endl;
                return false;
            }
            if (!walk(*h))
                return false;
        }
        path_.pop_back();
        done_.insert(&g);
        return true;
    }

private:
    const Definitions& store_;
    const Definitions* outer_;
    std::vector<const InstructionGroup*> path_;
    std::set<const InstructionGroup*> done_;
};

} // namespace

bool Definitions::MixGroups(const Definitions* outer)
{
    {
        CycleFinder finder(*this, outer);
        for (const InstructionGroup& g : groups)
            if (!finder.walk(g))
                return false;
    }
    const std::vector<InstructionGroup> snapshot = groups;
    for (const InstructionGroup& g : snapshot) {
        for (const std::string& name : g.mixIns) {
            const MixIn* found = nullptr;
            for (const MixIn& m : mixIns)
                if (m.name == name) {
                    found = &m;
                    break;
                }
            if (found == nullptr) {
                std::cerr << "ERROR: Unable to find a definition for the Mix type:" << name << std::endl;
                return false;
            }
            const MixIn m = *found;
            if (!MixGroup(g, m, *this, outer))
                return false;
        }
    }
    return true;
}

bool MixGroup(const InstructionGroup& g, const MixIn& m, Definitions& store, const Definitions* outer)
{
    const std::string name = mixedName(g.name, m);
    if (store.FindGroup(name, g.instructionSet, g.cpuType) != nullptr)
        return true;
    std::vector<std::string> members;
    for (const std::string& member : g.members) {
        const InstructionClass* c = store.FindClass(member, g.instructionSet, g.cpuType);
        if (c == nullptr && outer != nullptr)
            c = outer->FindClass(member, g.instructionSet, g.cpuType);
        if (c != nullptr) {
            // Mixing appends to the store's lists: work on copies.
            const InstructionClass original = *c;
            if (!MixClass(original, m, store))
                return false;
            members.push_back(mixedName(original.name, m));
            continue;
        }
        const InstructionGroup* h = store.FindGroup(member, g.instructionSet, g.cpuType);
        if (h == nullptr && outer != nullptr)
            h = outer->FindGroup(member, g.instructionSet, g.cpuType);
        if (h == nullptr) {
            std::cerr << "No definition for the group named:" << quoted(member) << std::endl;
            return false;
        }
        const InstructionGroup inner = *h;
        if (!MixGroup(inner, m, store, outer))
            return false;
        members.push_back(mixedName(inner.name, m));
    }
    if (!store.AddGroup({name, members, {}, g.instructionSet, g.cpuType})) {
        std::cerr << "Unable to Mix " << quoted(m.name) << " with the Group " << quoted(g.name)
                  << " (See above in the error log)" << std::endl;
        return false;
    }
    return true;
}

bool MixClass(const InstructionClass& c, const MixIn& m, Definitions& store)
{
    if ((c.mask & m.mask) != 0) {
        std::cerr << "Unable to Mix " << quoted(m.name) << " with the Class " << quoted(c.name)
                  << " as their Mask|Value conflicit." << std::endl;
        return false;
    }
    InstructionClass mixed = c;
    mixed.name = mixedName(c.name, m);
    mixed.mask = c.mask | m.mask;
    mixed.value = c.value | m.value;
    mixed.declared = false;
    mixed.prohibited.clear();
    for (const ProhibitedPattern& p : c.prohibited) {
        const uint32_t common = p.mask & m.mask;
        if (common == 0) {
            mixed.prohibited.push_back(p);
            continue;
        }
        // The mix-in's bits decide this part of the pattern: one they contradict can never match.
        if ((p.value & common) != (m.value & common))
            continue;
        mixed.prohibited.push_back({p.mask & ~m.mask, p.value & ~m.mask});
    }
    if (const InstructionClass* existing = store.FindClass(mixed.name, c.instructionSet, c.cpuType)) {
        if (existing->mask == mixed.mask && existing->value == mixed.value &&
            samePatterns(existing->prohibited, mixed.prohibited))
            return true;
        std::cerr << "There already exists an Instruction Class " << quoted(mixed.name)
                  << " which conflicts with the Mixed Class formed from Instruction Class " << quoted(c.name)
                  << " and MixInType " << quoted(m.name) << std::endl;
        return false;
    }
    if (!store.AddClass(mixed)) {
        std::cerr << "Unable to Mix " << quoted(m.name) << " with the Class " << quoted(c.name)
                  << " (See above in the error log)" << std::endl;
        return false;
    }
    return true;
}

} // namespace CPIPerClass
