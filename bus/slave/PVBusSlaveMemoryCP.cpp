/*
 * Saves a slave's memory to a checkpoint and restores it, working through the slave's control
 * interface. The "root" stream lists the regions as base and size, and the "data" stream holds
 * their bytes end to end with no separators. Restoring must therefore take the regions in the
 * order in which they were saved, and one wrong size would shift all the bytes after it. Failures
 * are reported by throwing std::runtime_error.
 */
#include "bus/slave/PVBusSlaveMemoryCP.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Saving and restoring share these stream and field names, which are part of the checkpoint
// format: renaming one makes existing checkpoints unreadable.
const char kRootStream[] = "root";
const char kDataStream[] = "data";
const char kRegions[] = "regions";
const char kBase[] = "base";
const char kSize[] = "size";

const char kOpenFailed[] = "Couldn't open data stream";
const char kWriteFailed[] = "Couldn't write to data stream";
const char kReadFailed[] = "Couldn't read from data stream\n";

constexpr int32_t kReadMode = 0;
constexpr int32_t kWriteMode = 1;
// Clears the low 12 bits, so 0x12345 becomes 0x12000, the start of its page.
constexpr uint64_t kPageMask = ~uint64_t(0xFFF);

// Closes the stream when the pass leaves early.
class OpenStream {
public:
    OpenStream(cp::StreamInterface& store, int32_t mode) : store_(store), handle_(store.open(kDataStream, mode))
    {
        // Throwing from the constructor means the destructor never runs, so a handle of -1 is not
        // passed to close().
        if (handle_ == -1)
            throw std::runtime_error(kOpenFailed);
    }
    ~OpenStream() { store_.close(handle_); }
    // A copy would close the same handle a second time.
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
    int32_t handle() const { return handle_; }

private:
    cp::StreamInterface& store_;
    int32_t handle_;
};

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// A region restored must lie in one 4 KiB page (what a slave's block can be) inside the slave, whose
// size 0 stands for the whole 64-bit space. An end that wraps would take none of the region's bytes
// and fill the later regions from the wrong place in "data".
void checkRegion(uint64_t index, uint64_t base, uint32_t size, uint64_t slaveSize)
{
    // The last byte, inclusive: base 0x1000 and size 0x1000 give 0x1FFF, still in the same page.
    // An exclusive end would be 0x2000 and look like a crossing.
    const uint64_t last = base + (uint64_t(size) - 1);
    std::string fault;
    // Size is tested first because last means nothing for size 0. Base 0xFFFFFFFFFFFFF000 with
    // size 4096 ends exactly at UINT64_MAX; it is refused because base + size would then be 0.
    if (size == 0 || size > PVBusSlaveMemoryCP::kLargestRegion)
        fault = "its size is not 1 to 4096 bytes";
    else if (last < base || last == UINT64_MAX)
        fault = "it runs past the end of the address space";
    else if ((base & kPageMask) != (last & kPageMask))
        fault = "it crosses a 4 KiB page";
    else if (slaveSize != 0 && last >= slaveSize)
        fault = "it lies outside the memory's " + hex(slaveSize) + " bytes";
    if (!fault.empty())
        throw std::runtime_error("Bad region " + std::to_string(index) + " in checkpoint stream \"root\" (base " +
                                 hex(base) + ", size " + std::to_string(size) + "): " + fault);
}

} // namespace

// The control is borrowed, not owned, and must outlive this object. The size is kept for checking
// restored regions.
PVBusSlaveMemoryCP::PVBusSlaveMemoryCP(eslapi::CAInterface* owner, pv::BusSlaveControl* control, uint64_t size)
    : cp::BaseCheckpoint(owner), control_(control), size_(size)
{
}

PVBusSlaveMemoryCP::~PVBusSlaveMemoryCP() = default;

void PVBusSlaveMemoryCP::serializeState(cp::StreamInterface* store, int32_t mode)
{
    if (store == nullptr)
        throw std::runtime_error(kOpenFailed);
    // Any mode other than kSaving restores.
    if (mode == kSaving)
        saveMemory(*store);
    else
        restoreMemory(*store);
}

void PVBusSlaveMemoryCP::saveMemory(cp::StreamInterface& store)
{
    const uint32_t handle = control_->getRegionIterHandle();
    cp::SerializationInterface* root = openStream(kRootStream);
    OpenStream data(store, kWriteMode);
    root->start_array(kRegions, nullptr);
    pv::PVBusSlaveRegionInfo info;
    while (control_->getNextRegionInfo(handle, &info)) {
        uint64_t base = info.base;
        uint32_t size = uint32_t(info.end - info.base);
        root->start_object(nullptr);
        root->field(kBase, base);
        root->field(kSize, size);
        root->end_object(nullptr);
        // Storage may be contiguous for only part of a region. For 0x2000 to 0x3000 with a limit
        // of 0x2800, the first turn writes 2048 bytes and the next asks again at 0x2800.
        for (uint64_t address = info.base; address < info.end;) {
            uint64_t limit = 0;
            const uint8_t* bytes = control_->getReadStorage(address, &limit);
            const uint64_t end = std::min(limit, info.end);
            // Requiring end to lie beyond address keeps the loop moving and stops end - address
            // from wrapping to a huge length.
            if (bytes == nullptr || end <= address || !store.writeExactly(data.handle(), bytes, end - address))
                throw std::runtime_error(kWriteFailed);
            address = end;
        }
    }
    root->end_array(kRegions);
}

void PVBusSlaveMemoryCP::restoreMemory(cp::StreamInterface& store)
{
    // Everything is read and checked before the memory changes: the regions, then the data stream
    // once through to see that it holds all their bytes; only then are the bytes copied in.
    cp::SerializationInterface* root = openStream(kRootStream);
    struct Region {
        uint64_t base;
        uint32_t size;
    };
    std::vector<Region> regions;
    uint64_t count = 0;
    uint64_t total = 0;
    // The element count comes back through the pointer; saving passes null here.
    root->start_array(kRegions, &count);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t base = 0;
        uint32_t size = 0;
        root->start_object(nullptr);
        root->field(kBase, base);
        root->field(kSize, size);
        root->end_object(nullptr);
        checkRegion(i, base, size, size_);
        regions.push_back({base, size});
        total += size;
    }
    root->end_array(kRegions);
    {
        // The enclosing block closes this handle before the copying pass opens the same stream
        // again.
        OpenStream data(store, kReadMode);
        std::vector<uint8_t> piece(kLargestRegion);
        for (uint64_t left = total; left != 0;) {
            // Pieces ignore region borders, as only the total matters here: with a 4096-byte
            // buffer, 10000 bytes are read as 4096, 4096 and 1808.
            const uint64_t ask = std::min<uint64_t>(left, piece.size());
            if (!store.readExactly(data.handle(), piece.data(), ask))
                throw std::runtime_error(kReadFailed);
            left -= ask;
        }
    }
    OpenStream data(store, kReadMode);
    for (const Region& region : regions) {
        // Can't wrap, because checkRegion refused any region whose last byte is UINT64_MAX.
        const uint64_t regionEnd = region.base + region.size;
        for (uint64_t address = region.base; address < regionEnd;) {
            uint64_t limit = 0;
            // The stream is read straight into the slave's storage, with the same splitting at
            // limit as when saving.
            uint8_t* bytes = control_->getWriteStorage(address, &limit);
            const uint64_t end = std::min(limit, regionEnd);
            if (bytes == nullptr || end <= address || !store.readExactly(data.handle(), bytes, end - address))
                throw std::runtime_error(kReadFailed);
            address = end;
        }
    }
}
