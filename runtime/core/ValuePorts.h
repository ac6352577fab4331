#pragma once

#include "runtime/core/Port.h"

#include <cstdint>

namespace kl {

// Pushes one 64-bit value to the peer. A do-nothing precall binding makes a call without an implementer
// a quiet no-op.
class ValuePort64 : public Port {
public:
    ValuePort64();
    ~ValuePort64() override;

    PeerConnector<void(uint64_t)> setValue;
};

// A value port that can also pull a value from the peer; getValue has no default binding, so callers
// that may be connected to nothing test it first.
class ValueStatePort64 : public ValuePort64 {
public:
    ValueStatePort64();
    ~ValueStatePort64() override;

    PeerConnector<uint64_t()> getValue;
};

} // namespace kl
