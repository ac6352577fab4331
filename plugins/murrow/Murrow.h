#pragma once

#include "plugins/murrow/InterceptorManager.h"
#include "plugins/murrow/SemihostPlugin.h"
#include "plugins/murrow/include/ScPluginInterface.h"
#include "runtime/services/HostLibraries.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The side-channel plug-in's instance: serves open, close, write and read on ":plugin:" names
// through the interceptor library the user named.
class Murrow : public SemihostPlugin {
public:
    // The process-wide table of open side channels, shared by every instance. Channels belong to
    // the interceptor library: closed when the target closes them, never deleted.
    class ScChannelInterfaceManager {
    public:
        static ScChannelInterfaceManager& instance();

        // The next handle, or -1 when the range is used up. Handles never repeat in a process.
        int64_t newHandle();
        void addChannel(int64_t handle, scChannelInterface* channel);
        scChannelInterface* findChannel(int64_t handle);
        // True when the handle was known; its channel is closed.
        bool closeChannel(int64_t handle);

    private:
        std::recursive_mutex lock_;
        std::map<int64_t, scChannelInterface*> channels_;
        int64_t nextHandle_ = kFirstHandle;
    };

    // Handles lie above the cores' own semihosting handles and stay positive in 32 bits.
    static constexpr int64_t kFirstHandle = 0x10000;
    static constexpr int64_t kHandleLimit = int64_t(1) << 31;
    static constexpr uint32_t kMaxNameLength = 256;

    explicit Murrow(const char* name);
    ~Murrow() override;

    void setInterceptorFileName(const std::string& fileName) { interceptorFileName_ = fileName; }

    bool handleSVC(SemihostCore* core, uint32_t number, SemihostAddress block, uint32_t width) override;
    uint32_t loadInterceptor() override;
    scxfer::InterceptorManager* getInterceptorManager() override { return &interceptorManager_; }

    bool handleOpen(const std::string& name);
    bool loadInterceptorLibrary();

protected:
    std::string interceptorFileName_;
    SemihostCore* currentCore_ = nullptr;
    kl::LibraryHandle libraryHandle_ = nullptr;
    scPluginEntryPointFunction entryPoint_ = nullptr;
    scPluginInterface* interceptor_ = nullptr;
    scxfer::InterceptorManager interceptorManager_;

private:
    // Read (6) or write (5) on a side channel.
    bool transfer(uint32_t number, SemihostAddress block, uint32_t width);
};
