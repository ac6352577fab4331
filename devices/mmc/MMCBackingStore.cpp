#include "devices/mmc/MMCBackingStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kNoImageText = "no image file connected";

} // namespace

MMCBackingStore::MMCBackingStore(const std::string& fileName, const std::string& name)
    : name_(name), fileName_(fileName)
{
    hasImage_ = openImage() == kOk;
}

MMCBackingStore::~MMCBackingStore()
{
    if (hasImage_)
        closeImage();
}

int32_t MMCBackingStore::openImage()
{
    status_ = kOk;
    struct stat info {};
    if (::stat(fileName_.c_str(), &info) != 0) {
        statusText_ = kNoImageText;
        status_ = kNoImage;
        size_ = 0;
        return kNoImage;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    fd_ = ::open(fileName_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        fd_ = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
        readOnly_ = fd_ >= 0;
    }
    // A directory opens for reading here but is no image file.
    int error = errno;
    if (fd_ >= 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        readOnly_ = false;
        error = EISDIR;
    }
    if (fd_ < 0) {
        statusText_ = "Couldn't open '" + fileName_ + "' (" + std::to_string(error) + ")";
        size_ = 0;
        status_ = kFailed;
        return kFailed;
    }
    return status_;
}

int32_t MMCBackingStore::closeImage()
{
    status_ = kOk;
    if (fd_ >= 0) {
        if (::close(fd_) == 0) {
            hasImage_ = false;
            size_ = 0;
            readOnly_ = false;
        } else {
            statusText_ = "Could not close file '" + fileName_ + "'";
            status_ = kFailed;
        }
        fd_ = -1;
    }
    return status_;
}

} // namespace IoT_Halvane_48_NMS
