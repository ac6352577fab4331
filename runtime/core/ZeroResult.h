#pragma once

namespace kl {

// The value a behaviour call yields when nothing answers it. A result class whose default
// constructor means something else specialises this beside its definition.
template <class R>
struct ZeroResult {
    static R value() { return R(); }
};

} // namespace kl
