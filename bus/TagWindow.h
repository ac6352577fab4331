#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pv {

namespace MetaData {
struct TraceSources;
}

// Tag byte layout: bits 3:0 the tag, bit 4 the written marker, bits 7:5 carried along.
constexpr uint8_t kTagValueMask = 0x0F;
constexpr uint8_t kTagWrittenBit = 0x10;
constexpr uint8_t kTagCarriedMask = 0xE0;
constexpr uint64_t kTagGranule = 16;

// An address range [first, last] with the buffer that holds its data or tags; empty when last < first.
struct TagWindow {
    uint64_t first = 1;
    uint64_t last = 0;
    uint8_t* buffer = nullptr;
    uint8_t* buffer2 = nullptr;

    TagWindow() = default;
    // [base, base + length - 1]; empty for a length of 0 or a range that would wrap.
    TagWindow(uint8_t* buffer, uint64_t length, uint64_t base);

    bool empty() const { return last < first; }
    uint64_t length() const { return empty() ? 0 : last - first + 1; }
};

// A window with its own tag storage of length / 16 bytes; `buffer` always points at that storage.
class OwnedTagWindow : public TagWindow {
public:
    OwnedTagWindow() = default;
    OwnedTagWindow(uint64_t length, uint64_t base, uint8_t tag);
    OwnedTagWindow(const OwnedTagWindow& other);
    OwnedTagWindow(OwnedTagWindow&& other) noexcept;
    OwnedTagWindow& operator=(const OwnedTagWindow& other);
    OwnedTagWindow& operator=(OwnedTagWindow&& other) noexcept;
    ~OwnedTagWindow() = default;

    size_t storageSize() const { return storageSize_; }

private:
    std::unique_ptr<uint8_t[]> storage_;
    size_t storageSize_ = 0;
};

// An end point's tags: one byte per 16-byte granule from `base`, with the optional trace sources that
// report each copy. Addresses are absolute; `clientOffset` with the address's offset in its granule picks
// the first client tag: client index ((address % 16) + clientOffset) / 16 + k for step k.
class TagStore {
public:
    TagStore(uint64_t base, size_t granules, uint8_t initial = 0);

    uint64_t base() const { return base_; }
    std::vector<uint8_t>& tags() { return tags_; }
    const std::vector<uint8_t>& tags() const { return tags_; }
    void setTraceOwner(MetaData::TraceSources* owner) { owner_ = owner; }

    // Each returns false, touching nothing and emitting nothing, when a step would fall outside the store.
    // Copies to the client and clears the written marker of every copied client byte.
    bool readTags(uint64_t address, uint8_t* clientTags, uint64_t clientOffset, uint64_t length);
    bool readTagsRaw(uint64_t address, uint8_t* clientTags, uint64_t clientOffset, uint64_t length);
    // Writes only when some client byte is marked; every written tag is then marked.
    bool writeTags(uint64_t address, const uint8_t* clientTags, uint64_t clientOffset, uint64_t length);
    bool writeTagsRaw(uint64_t address, const uint8_t* clientTags, uint64_t clientOffset, uint64_t length);

private:
    struct Steps {
        size_t store;  // first store index
        size_t client; // first client index
        uint64_t count;
    };
    bool locate(uint64_t address, uint64_t clientOffset, uint64_t length, Steps& steps) const;
    const uint8_t* traced(const Steps& steps) const;

    uint64_t base_;
    std::vector<uint8_t> tags_;
    MetaData::TraceSources* owner_ = nullptr;
};

} // namespace pv
