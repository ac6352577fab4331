#pragma once

#include "runtime/core/ComponentFactory.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kl {

class ComponentBase;
class SimulationContext;

// Base of hand-written component factories: the creation function hands out one reference; the last
// release deletes the factory.
class KRComponentFactory : public BasicComponentFactory {
public:
    void release() override
    {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    void addReference() { references_.fetch_add(1, std::memory_order_relaxed); }

    // Instantiates with an empty parameter map; the caller still releases the factory.
    static ComponentBase* instantiateWithDefaults(ComponentFactory* factory, const std::string& name,
                                                  SimulationContext* context);

private:
    std::atomic<uint32_t> references_{1};
};

} // namespace kl
