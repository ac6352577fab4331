// An interceptor library for the side-channel tests, built against the interceptor header alone.
// TEST_INTERCEPTOR_KIND: 0 a working interceptor, 1 no entry point, 2 an entry point answering null.
//
// Channels are numbered from 0 in the order they are created. With MURROW_TEST_LOG naming a file,
// every write appends "channel N wrote LENGTH: BYTES\n" (the bytes read with readVAddr) and every
// close "channel N closed\n"; without it the bytes are read and dropped. A write of bytes that
// begin with "fail" answers -1. A read answers with "channel N says hello" (as much as fits,
// through writeVAddr) and returns the count of bytes not filled. With MURROW_TEST_NULL_CHANNEL
// set, createChannel refuses.
#include "plugins/murrow/include/ScPluginInterface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define INTERCEPTOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void appendToLog(const std::string& line)
{
    const char* path = std::getenv("MURROW_TEST_LOG");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

class Channel : public scChannelInterface {
public:
    explicit Channel(int number) : number_(number) {}

    int32_t read(uint64_t address, uint32_t length, scModelInterface* model) override
    {
        const std::string reply = "channel " + std::to_string(number_) + " says hello";
        const uint32_t count = length < reply.size() ? length : uint32_t(reply.size());
        const uint32_t written = model->writeVAddr(address, reinterpret_cast<const uint8_t*>(reply.data()), count);
        return int32_t(length - written);
    }
    int32_t write(uint64_t address, uint32_t length, scModelInterface* model) override
    {
        buffer_.resize(length);
        model->readVAddr(address, buffer_.data(), length);
        appendToLog("channel " + std::to_string(number_) + " wrote " + std::to_string(length) + ": " +
                    std::string(buffer_.begin(), buffer_.end()) + "\n");
        if (length >= 4 && std::memcmp(buffer_.data(), "fail", 4) == 0)
            return -1;
        return 0;
    }
    int32_t close() override
    {
        appendToLog("channel " + std::to_string(number_) + " closed\n");
        return 0;
    }

private:
    int number_;
    std::vector<uint8_t> buffer_;
};

class Interceptor : public scPluginInterface {
public:
    scChannelInterface* createChannel() override
    {
        if (std::getenv("MURROW_TEST_NULL_CHANNEL") != nullptr)
            return nullptr;
        // The library owns its channels: Murrow never deletes them.
        channels_.push_back(std::make_unique<Channel>(int(channels_.size())));
        return channels_.back().get();
    }

private:
    std::vector<std::unique_ptr<Channel>> channels_;
};

} // namespace

#if TEST_INTERCEPTOR_KIND == 0
INTERCEPTOR_EXPORT scPluginInterface* scPluginEntryPoint()
{
    static Interceptor interceptor;
    return &interceptor;
}
#elif TEST_INTERCEPTOR_KIND == 2
INTERCEPTOR_EXPORT scPluginInterface* scPluginEntryPoint()
{
    return nullptr;
}
#else
INTERCEPTOR_EXPORT int notAnInterceptor()
{
    return 0;
}
#endif
