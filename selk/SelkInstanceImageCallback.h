#pragma once

#include "selk/SelkLog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kl::platform {
class HostInputFile;
}

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

// The caller's side of a pull: serves image_loadDataRead from the host files the caller opened.
class SelkInstanceImage_Callback {
public:
    static constexpr uint64_t kInvalidTag = ~uint64_t(0);
    // The largest chunk one image_loadDataRead hands out.
    static constexpr uint64_t kMaxRead = 16ull << 20;

    explicit SelkInstanceImage_Callback(SelkInstance* instance);
    ~SelkInstanceImage_Callback();
    SelkInstanceImage_Callback(const SelkInstanceImage_Callback&) = delete;
    SelkInstanceImage_Callback& operator=(const SelkInstanceImage_Callback&) = delete;

    void attachTo(SelkInstance& instance);
    // The tag to hand to image_loadDataPull, or kInvalidTag when the file cannot be opened. Tags are
    // never reused.
    uint64_t openImage(const std::string& path);
    // A whole host file as image data words: E_ok, E_error_opening_file or E_io_error.
    static int32_t readImageFile(const std::string& path, std::vector<uint64_t>& words, uint64_t& size);

private:
    void image_loadDataRead(SelkIncomingRequest& request);
    void sendError(SelkIncomingRequest& request, int32_t code, const char* message);

    SelkInstance* instance_ = nullptr;
    SelkLogChannel log_;
    // Indexed by tag; a closed file leaves an empty entry.
    std::vector<std::unique_ptr<kl::platform::HostInputFile>> files_;
};

} // namespace selk::r0master
