/*
 * Maps a card image into memory window by window and hands out pointers straight into the mapping.
 * The constructor opens the file, works out the window size and mask, and maps the first window
 * unless the file is empty. After that accessBlock is the way in: it serves a block from the
 * current window when it can, and otherwise calls mapWindow, which tries the cache, drops windows
 * when the cache is full and maps a new one. Opening, mapping, unmapping and closing overwrite the
 * status, so it has to be read before the next operation. The destructor unmaps the windows before
 * it closes the file.
 */
#include "devices/mmc/MMCBackingStore.h"

#include "runtime/platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <iterator>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kNoImageText = "no image file connected";

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

MMCBackingStore::MMCBackingStore(const std::string& fileName, const std::string& name, uint64_t granularity)
    : name_(name), fileName_(fileName)
{
    granularity_ = granularity != 0 ? granularity : kl::platform::MappedFile::pageSize();
    granularityMask_ = ~(granularity_ - 1);
    if (openImage() != kOk)
        return;
    hasImage_ = true;
    uint64_t window = size_ < kLargestWindow ? size_ : kLargestWindow;
    if (window < granularity_)
        window = granularity_;
    // A 5000-byte image with 4096-byte granularity gets a window of 4096 bytes, as 5000 is rounded
    // down to a multiple of the granularity.
    windowSize_ = window & granularityMask_;
    windowMask_ = ~(windowSize_ - 1);
    if (size_ != 0)
        mapWindow(0);
}

MMCBackingStore::~MMCBackingStore()
{
    if (!hasImage_)
        return;
    // Goes to file_ directly, because unmapWindow erases the entry and would invalidate the
    // iterator of this loop.
    for (auto& [base, window] : windows_)
        file_.unmap(window.view, window.length);
    windows_.clear();
    closeImage();
}

int32_t MMCBackingStore::openImage()
{
    status_ = kOk;
    if (file_.open(fileName_)) {
        size_ = file_.size();
        readOnly_ = file_.readOnly();
        return status_;
    }
    size_ = 0;
    if (!kl::platform::exists(fileName_)) {
        statusText_ = kNoImageText;
        status_ = kNoImage;
        return kNoImage;
    }
    statusText_ = "Couldn't open '" + fileName_ + "' (" + std::to_string(file_.error()) + ")";
    status_ = kFailed;
    return kFailed;
}

void MMCBackingStore::clearCurrentWindow()
{
    view_ = nullptr;
    windowBase_ = 0;
    windowLength_ = 0;
}

bool MMCBackingStore::mapWindow(uint64_t offset)
{
    status_ = kOk;
    const uint64_t base = offset & windowMask_;
    auto cached = windows_.find(base);
    if (cached != windows_.end()) {
        view_ = cached->second.view;
        windowBase_ = base;
        windowLength_ = cached->second.length;
        return true;
    }
    while (windows_.size() >= kCachedWindows) {
        // The loop body runs with at least 16 entries, so 0 to 15 steps from begin() land on a
        // real entry. The victim may be the current window, and block pointers into it die with
        // it.
        auto victim = std::next(windows_.begin(), static_cast<long>(victims_() & 15));
        if (!unmapWindow(victim)) {
            clearCurrentWindow();
            return false;
        }
    }
    if (base >= size_) {
        statusText_ = "map (off=" + hex(offset) + ") failed (" + std::to_string(EINVAL) + ").";
        status_ = kFailed;
        clearCurrentWindow();
        return false;
    }
    // The last window is cut at the end of the file: with 5000 bytes and 4096-byte windows, base
    // 4096 gets 904 bytes.
    const uint64_t length = size_ - base < windowSize_ ? size_ - base : windowSize_;
    uint8_t* view = file_.map(base, length);
    if (view == nullptr) {
        statusText_ = "map (off=" + hex(offset) + ") failed (" + std::to_string(file_.error()) + ").";
        status_ = kFailed;
        clearCurrentWindow();
        return false;
    }
    windows_[base] = Window{view, length};
    view_ = view;
    windowBase_ = base;
    windowLength_ = length;
    return true;
}

bool MMCBackingStore::unmapWindow(WindowCache::iterator entry)
{
    status_ = kOk;
    if (entry == windows_.end())
        return true;
    if (!file_.unmap(entry->second.view, entry->second.length)) {
        char text[96];
        std::snprintf(text, sizeof text, "unmap (%p, 0x%llx) failed (%d).", static_cast<void*>(entry->second.view),
                      static_cast<unsigned long long>(entry->second.length), file_.error());
        statusText_ = text;
        status_ = kFailed;
        return false;
    }
    // Without this, view_ would go on pointing into unmapped memory. It reads entry->first, so it
    // must come before the erase.
    if (windowLength_ != 0 && windowBase_ == entry->first)
        clearCurrentWindow();
    windows_.erase(entry);
    return true;
}

int32_t MMCBackingStore::closeImage()
{
    status_ = kOk;
    if (hasImage_) {
        if (file_.close()) {
            hasImage_ = false;
            size_ = 0;
            readOnly_ = false;
        } else {
            statusText_ = "Could not close file '" + fileName_ + "'";
            status_ = kFailed;
        }
    }
    return status_;
}

bool MMCBackingStore::accessBlock(uint64_t address, uint32_t blockSize, uint8_t*& data)
{
    const uint64_t aligned = address & ~(static_cast<uint64_t>(blockSize) - 1);
    const auto inside = [&] {
        return windowLength_ != 0 && aligned >= windowBase_ && aligned + blockSize <= windowBase_ + windowLength_;
    };
    if (!inside())
        mapWindow(aligned);
    // This second test covers a failed map, which leaves the length 0, as well as a window that
    // ends before the block does, so the result of mapWindow needs no test of its own.
    if (!inside()) {
        data = nullptr;
        return false;
    }
    data = view_ + (aligned - windowBase_);
    return true;
}

} // namespace IoT_Halvane_48_NMS
