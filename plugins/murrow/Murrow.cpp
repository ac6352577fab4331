#include "plugins/murrow/Murrow.h"

#include "plugins/murrow/MurrowDiagnostics.h"
#include "plugins/murrow/SemihostingScModelInterface.h"
#include "runtime/platform/DynamicLibrary.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using murrow::hex;
using murrow::out;

namespace {

enum : uint32_t { kOpen = 1, kClose = 2, kWrite = 5, kRead = 6, kFileLength = 12 };

const char kPluginPrefix[] = ":plugin:";
const char kSpeedCheck[] = "::speedcheck::";
constexpr uint64_t kFailed = ~uint64_t(0);

} // namespace

Murrow::Murrow(const char* name) : SemihostPlugin(name)
{
}

Murrow::~Murrow() = default;

bool Murrow::handleSVC(SemihostCore* core, uint32_t number, SemihostAddress block, uint32_t width)
{
    if (murrow::semihostLevel > 1)
        out() << "Murrow::handleSVC(callno: " << number << ", param_base: 0x" << hex(block.address)
              << ", reg_width: " << width << " bytes)\n";
    currentCore_ = core;
    // Parameter words of other widths are the core's business.
    if (width != 4 && width != 8)
        return false;
    const bool talk = murrow::semihostLevel > 1;
    switch (number) {
    case kOpen: {
        const uint64_t nameAddress = core->readParameterWord(block, 0, width);
        const uint64_t mode = core->readParameterWord(block, 1, width);
        const uint64_t length = core->readParameterWord(block, 2, width);
        if (talk)
            out() << "Handling SEMI_OPEN(namep:" << hex(nameAddress) << ", mode: " << hex(mode)
                  << ", length: " << hex(length) << ")\n";
        const uint32_t maximum = uint32_t(std::min<uint64_t>(length, kMaxNameLength));
        return handleOpen(core->readString({block.space, nameAddress}, maximum));
    }
    case kClose: {
        const uint64_t handle = core->readParameterWord(block, 0, width);
        if (talk)
            out() << "Handling SEMI_CLOSE(handle:" << hex(handle) << ")\n";
        return ScChannelInterfaceManager::instance().closeChannel(int64_t(handle));
    }
    case kWrite:
    case kRead: return transfer(number, block, width);
    case kFileLength: {
        const uint64_t handle = core->readParameterWord(block, 0, width);
        if (talk)
            out() << "Handling SEMI_FLEN(handle:" << hex(handle) << ")\n";
        return false;
    }
    default:
        if (talk)
            out() << "Murrow::handleSVC: Unsupported call number 0x" << hex(number) << " ignored\n";
        return false;
    }
}

bool Murrow::transfer(uint32_t number, SemihostAddress block, uint32_t width)
{
    SemihostCore* core = currentCore_;
    const uint64_t handle = core->readParameterWord(block, 0, width);
    const uint64_t address = core->readParameterWord(block, 1, width);
    const uint64_t length = core->readParameterWord(block, 2, width);
    const bool write = number == kWrite;
    if (murrow::semihostLevel > 1)
        out() << (write ? "Handling SEMI_WRITE(handle:" : "Handling SEMI_READ(handle:") << hex(handle)
              << ", address: " << hex(address) << ", length: " << hex(length) << ")\n";
    scChannelInterface* channel = ScChannelInterfaceManager::instance().findChannel(int64_t(handle));
    if (channel == nullptr)
        return false;
    if (murrow::interceptorLevel > 0)
        out() << (write ? " Murrow write call detected\n" : " Murrow read call detected\n") << "  Start address: 0x"
              << hex(address) << ", space: " << block.space << ", length: " << length << "\n";
    SemihostingScModelInterface model(core, block.space);
    const int32_t result =
        write ? channel->write(address, uint32_t(length), &model) : channel->read(address, uint32_t(length), &model);
    core->writeReturnValue(uint64_t(int64_t(result)));
    return true;
}

bool Murrow::handleOpen(const std::string& name)
{
    if (murrow::interceptorLevel > 0)
        out() << "Semihost requested to open " << name << "\n";
    if (name.compare(0, sizeof(kPluginPrefix) - 1, kPluginPrefix) == 0) {
        if (murrow::interceptorLevel > 0)
            out() << " Request to open murrow \n";
        // The rest of the name goes nowhere: a target name never picks a library or a host path.
        // Served whatever happens, so the core never creates a host file of that name.
        ScChannelInterfaceManager& table = ScChannelInterfaceManager::instance();
        const int64_t handle = table.newHandle();
        scChannelInterface* channel = handle >= 0 && interceptor_ != nullptr ? interceptor_->createChannel() : nullptr;
        if (channel == nullptr) {
            currentCore_->writeReturnValue(kFailed);
            return true;
        }
        table.addChannel(handle, channel);
        currentCore_->writeReturnValue(uint64_t(handle));
        return true;
    }
    return name == kSpeedCheck;
}

uint32_t Murrow::loadInterceptor()
{
    if (interceptorFileName_.empty()) {
        out() << "Serious use problem: murrow plug-in instantiated without naming the interceptor "
                 "(DEBUG.Murrow.interceptor=filename.so)\n";
        return 1;
    }
    if (!loadInterceptorLibrary())
        return 1;
    interceptorManager_.setLibraryHandle(libraryHandle_);
    return 0;
}

bool Murrow::loadInterceptorLibrary()
{
    const pid_t pid = getpid();
    // Exactly the user's text: no search of our own, the working directory included.
    kl::LibraryHandle handle = kl::loadLibrary(interceptorFileName_);
    if (handle == nullptr) {
        out() << "Failure to open loadable library " << interceptorFileName_ << "\n"
              << kl::platform::libraryError() << "\n";
        return false;
    }
    if (libraryHandle_ != nullptr && libraryHandle_ != handle)
        out() << "Reconciler plug-in '" << interceptorFileName_ << "' reloaded [pid:" << pid
              << ", old:" << static_cast<void*>(libraryHandle_) << ", new:" << static_cast<void*>(handle) << "]\n";
    libraryHandle_ = handle;
    entryPoint_ = reinterpret_cast<scPluginEntryPointFunction>(kl::getProcAddress(handle, "scPluginEntryPoint"));
    if (entryPoint_ == nullptr) {
        out() << "Library " << interceptorFileName_ << " does not export an scPluginEntryPoint() function\n";
        return false;
    }
    interceptor_ = entryPoint_();
    if (interceptor_ == nullptr) {
        out() << "scPluginEntryPoint() function in library " << interceptorFileName_
              << " did not return a usable scPluginInterface\n";
        return false;
    }
    out() << "Reconciler plug-in '" << interceptorFileName_ << "' loaded and initialised [pid:" << pid
          << ", hnd:" << static_cast<void*>(handle) << "]\n";
    return true;
}
