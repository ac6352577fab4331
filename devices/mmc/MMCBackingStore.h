#pragma once

#include <cstdint>
#include <string>

namespace IoT_Halvane_48_NMS {

// The card's image file: opened at construction (read-write, else read-only), closed when the store
// goes. The status tells the outcome of the last open or close: 0 success, 1 no image file, -1
// failure; the status text keeps the last failure's text.
class MMCBackingStore {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNoImage = 1;
    static constexpr int32_t kFailed = -1;

    // fileName: the card's `p_mmc_file`; name: the card's instance path.
    MMCBackingStore(const std::string& fileName, const std::string& name);
    ~MMCBackingStore();
    MMCBackingStore(const MMCBackingStore&) = delete;
    MMCBackingStore& operator=(const MMCBackingStore&) = delete;

    bool hasImage() const { return hasImage_; }
    uint64_t size() const { return size_; }
    bool readOnly() const { return readOnly_; }
    int32_t status() const { return status_; }
    const std::string& statusText() const { return statusText_; }
    const std::string& name() const { return name_; }

private:
    int32_t openImage();
    int32_t closeImage();

    std::string name_;
    std::string fileName_;
    bool hasImage_ = false;
    uint64_t size_ = 0;
    int fd_ = -1;
    std::string statusText_;
    int32_t status_ = kOk;
    bool readOnly_ = false;
};

} // namespace IoT_Halvane_48_NMS
