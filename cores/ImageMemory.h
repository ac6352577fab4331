#pragma once

#include "cores/ElfLoader.h"
#include "cores/rv/HartBus.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tavcores {

// The cluster's memory as the ELF loader writes it: host memory where the bus grants direct write
// access (copied and cleared in whole runs), wide debug accesses elsewhere. A range that touches the
// private block, or a page that answers no debug access, is refused before anything is written.
class ImageMemory : public ElfLoadTarget {
public:
    // One debug access of 1, 2, 4 or 8 bytes; false when the bus refuses it.
    using DebugAccess = std::function<bool(uint32_t address, uint32_t size, uint8_t* data, bool write)>;

    ImageMemory(rv::HartBus& bus, uint32_t privateBlock, uint32_t privateBlockSize, DebugAccess debug);

    bool check(uint32_t address, uint32_t length, std::string& why) override;
    bool write(uint32_t address, const uint8_t* data, uint32_t length) override;
    bool zero(uint32_t address, uint32_t length) override;

    // Bytes written through direct memory, and debug accesses made (checks included).
    uint64_t directBytes() const { return directBytes_; }
    uint64_t debugAccesses() const { return debugAccesses_; }

    // Where a page without a grant is checked once and its debug accesses end.
    static constexpr uint64_t kPageSize = 4096;

private:
    // `data` null writes zeros.
    bool transfer(uint32_t address, const uint8_t* data, uint32_t length);
    bool writableAt(const rv::DirectRegion& region, uint64_t address) const;

    rv::HartBus& bus_;
    uint64_t blockStart_;
    uint64_t blockEnd_; // one past the block
    DebugAccess debug_;
    uint64_t directBytes_ = 0;
    uint64_t debugAccesses_ = 0;
};

} // namespace tavcores
