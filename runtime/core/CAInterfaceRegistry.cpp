/*
 * Keeps one revision and interface pointer per name in an ordered map, and answers a request when
 * the stored revision is at least the one asked for. The constructor enters the registry itself,
 * so the base interface can be found from the start.
 */
#include "runtime/core/CAInterfaceRegistry.h"

#include <cstdio>

namespace eslapi {

namespace {

const char kRevisionErrorFormat[] = "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n       %s";

bool isValidName(if_name_t name)
{
    return name != nullptr && name[0] != '\0';
}

} // namespace

CAInterfaceRegistry::CAInterfaceRegistry(const char* name, bool registerAsRegistry)
    : name_(name != nullptr ? name : "")
{
    RegisterInterface(CAInterface::IFNAME(), CAInterface::IFREVISION(), this);
    if (registerAsRegistry)
        RegisterInterface(CAInterfaceRegistryIF::IFNAME(), CAInterfaceRegistryIF::IFREVISION(), this);
}

CAInterface* CAInterfaceRegistry::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (!isValidName(ifName))
        return nullptr;
    auto it = entries_.find(ifName);
    if (it == entries_.end())
        return nullptr;
    const Entry& entry = it->second;
    // An entry at revision 2 answers requests for 0, 1 and 2 but refuses 3, and a refusal leaves
    // actualRev unwritten.
    if (entry.revision < minRev) {
        if (revisionErrors_) {
            std::fprintf(stderr, kRevisionErrorFormat, minRev, ifName, entry.revision,
                         revisionHint_ != nullptr ? revisionHint_ : "");
            std::fflush(stderr);
        }
        return nullptr;
    }
    if (actualRev != nullptr)
        *actualRev = entry.revision;
    return entry.iface;
}

void CAInterfaceRegistry::RegisterInterface(if_name_t ifName, if_rev_t ifRev, CAInterface* iface)
{
    if (iface == nullptr || !isValidName(ifName))
        return;
    auto it = entries_.find(ifName);
    if (it == entries_.end()) {
        entries_.emplace(ifName, Entry{ifRev, iface});
        return;
    }
    // Equal revisions replace: with 1 stored, registering 1 or 2 takes over the entry, while 0 is
    // ignored.
    if (it->second.revision > ifRev)
        return;
    it->second = Entry{ifRev, iface};
}

void CAInterfaceRegistry::UnregisterInterface(if_name_t ifName)
{
    // Erases whatever is stored under the name, whichever revision or object entered it; an
    // unknown name changes nothing.
    if (ifName != nullptr)
        entries_.erase(ifName);
}

void CAInterfaceRegistry::EnumerateInterfaces(InterfaceVisitor* visitor)
{
    if (visitor == nullptr)
        return;
    for (const auto& [name, entry] : entries_)
        visitor->visit(name.c_str(), entry.revision);
}

const char* CAInterfaceRegistry::getName()
{
    return name_.c_str();
}

void CAInterfaceRegistry::enableRevisionErrors(const char* hint)
{
    // A null hint is accepted and printed as empty text.
    revisionErrors_ = true;
    revisionHint_ = hint;
}

} // namespace eslapi
