#pragma once

#include "runtime/core/ComponentFactory.h"

#include <cstdint>

namespace tavcores {

// The factory record of core "cpu<index>" (type, description, parameters, runs software); static data
// of the library.
const kl::ComponentInfoRecord* coreRecord(uint32_t index);

} // namespace tavcores
