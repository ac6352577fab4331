#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace IoT_Halvane_48_NMS {

// The controller's lines as its line maintenance sees them: one flag byte per line and the callback that
// tells the model of a line change.
class KX206_L2CCLines {
public:
    static constexpr uint8_t kValid = 0x01; // bit 0
    // Bit 2 is the lock by line: a locked line is never dropped.
    static constexpr uint8_t kDirty = 0x04;
    static constexpr uint8_t kLocked = kDirty;
    // Bit 1: the data differs from memory; bit 3: the preferred victim.
    static constexpr uint8_t kModified = 0x02;
    static constexpr uint8_t kEvictFirst = 0x08;
    // Bits 1, 0 and 3: what dropping a line clears.
    static constexpr uint8_t kDroppedBits = 0x0B;
    // The change a dropped line is reported with.
    static constexpr uint32_t kDropped = 2;

    using LineChanged = std::function<void(uint32_t line, uint32_t change)>;

    explicit KX206_L2CCLines(size_t count = 0) : flags(count, 0) {}

    // Drops a valid line that is not dirty and reports it; any other line (or one past the table) stays.
    void dropCleanLine(uint32_t line)
    {
        if (line >= flags.size() || (flags[line] & kValid) == 0 || (flags[line] & kDirty) != 0)
            return;
        flags[line] = static_cast<uint8_t>(flags[line] & ~kDroppedBits);
        if (lineChanged)
            lineChanged(line, kDropped);
    }

    std::vector<uint8_t> flags;
    LineChanged lineChanged;
};

} // namespace IoT_Halvane_48_NMS
