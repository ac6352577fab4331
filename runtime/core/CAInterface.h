#pragma once

#include <cstdint>

namespace eslapi {

typedef const char* if_name_t;
typedef uint32_t if_rev_t;

// Base of every interface exchanged between components, engine, plug-ins and
// debuggers; other interfaces of the same object are obtained by name and revision.
class CAInterface {
public:
    virtual ~CAInterface() {}
    // The view of this object implementing ifName at revision >= minRev, or null.
    virtual CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) = 0;

    static if_name_t IFNAME() { return "eslapi.CAInterface"; }
    static if_rev_t IFREVISION() { return 0; }
};

} // namespace eslapi
