#pragma once

#include "cores/CoreSelkOwner.h"

#include <cstdint>

namespace selk::r0master {
struct ResourceInfo;
struct ResourceReadResult;
struct ResourceWriteValue;
} // namespace selk::r0master

namespace tavcores {

// The core's instruction counter where tools look for one: the read-only register "icount" of the
// group "Simulation", tagged "isInstructionCounter", holding the instructions retired since the core's
// last reset.
class CoreInstructionCounter : public CoreSelkAddOn {
public:
    explicit CoreInstructionCounter(CoreSelkOwner& owner);

private:
    int32_t read(const selk::r0master::ResourceInfo& resource, selk::r0master::ResourceReadResult& result);
    int32_t write(const selk::r0master::ResourceInfo& resource, const selk::r0master::ResourceWriteValue& value);

    CoreSelkOwner& owner_;
};

} // namespace tavcores
