/*
 * Drives VEXILogger with calls chosen by the fuzz input and checks that the finished log ends with
 * its closing tag. One Input cursor is shared by the call loop and by FuzzTarget, the target
 * behind the logger, so a forwarded call uses up bytes that would otherwise pick the next call.
 * FuzzTarget answers with arbitrary counts and statuses, and QuietCallback is the client side. The
 * logger runs while InWorkDirectory holds the process in a temporary directory; its log must be
 * read back after the logger is destroyed and before that directory is left.
 */
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXILogger.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Takes bytes from the input; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Uses up two bytes: one gives the low eight bits, and the top bit of the other decides
    // whether the upper 24 are set. Results are therefore 0 to 255 or 0xFFFFFF00 to 0xFFFFFFFF,
    // which covers small counts as well as huge or negative-looking ones.
    uint32_t count() { return static_cast<uint32_t>(byte()) | (byte() & 0x80 ? 0xFFFFFF00u : 0); }
    void fill(void* buffer, size_t bytes)
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < bytes; ++i)
            out[i] = byte();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Reports whatever counts the input gives and fills buffers (within their sizes) with its bytes.
class FuzzTarget : public VEXIAllUnsupported {
public:
    explicit FuzzTarget(Input& in) : in_(in) {}
    // The count has no relation to what was filled in: a call that asked for 4 entries may report
    // 200 or 0xFFFFFFFF. A null `actual` uses up no count bytes, only the status byte, which may
    // match no named status.
    eslapi::VEXIReturn_t report(uint32_t* actual)
    {
        if (actual != nullptr)
            *actual = in_.count();
        return static_cast<eslapi::VEXIReturn_t>(in_.byte());
    }
    eslapi::VEXIReturn_t VEXIBptGetList(uint32_t, uint32_t desired, uint32_t* actual,
                                        eslapi::VEXIBptDescription_t* list) override
    {
        for (uint32_t i = 0; list != nullptr && i < desired; ++i)
            in_.fill(&list[i].bptNumber, sizeof list[i].bptNumber);
        return report(actual);
    }
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t, uint32_t units, uint32_t unitSize, uint8_t* data,
                                     uint32_t* actual, uint8_t) override
    {
        // Widened before multiplying, so the product of two 32-bit values cannot wrap to a smaller
        // size.
        if (data != nullptr)
            in_.fill(data, static_cast<size_t>(units) * unitSize);
        return report(actual);
    }
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t, uint32_t, uint32_t desired, uint32_t* actual,
                                       eslapi::VEXIRegInfo_t* regs) override
    {
        for (uint32_t i = 0; regs != nullptr && i < desired; ++i) {
            // Fills the name to its last byte, so it may hold no terminating zero.
            in_.fill(regs[i].name, sizeof regs[i].name);
            in_.fill(&regs[i].regNumber, sizeof regs[i].regNumber);
        }
        return report(actual);
    }
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual,
                                     uint8_t) override
    {
        for (uint32_t i = 0; values != nullptr && i < count; ++i)
            in_.fill(&values[i].regNumber, sizeof values[i].regNumber);
        return report(actual);
    }
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t, uint32_t desired, uint32_t* actual,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override
    {
        for (uint32_t i = 0; spaces != nullptr && i < desired; ++i) {
            in_.fill(spaces[i].name, sizeof spaces[i].name);
            in_.fill(&spaces[i].memSpaceId, sizeof spaces[i].memSpaceId);
        }
        return report(actual);
    }
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info) override
    {
        if (info != nullptr) {
            in_.fill(info->targetName, sizeof info->targetName);
            in_.fill(info->systemDescription, sizeof info->systemDescription);
        }
        return report(nullptr);
    }
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t, const char*, uint32_t max, char* response) override
    {
        if (response != nullptr)
            in_.fill(response, max);
        return report(nullptr);
    }
    eslapi::VEXIReturn_t VEXIExecContinue() override
    {
        if (callback != nullptr) {
            char buffer[32];
            // At most 31 bytes, and nothing terminates them: the receiver has to go by the length
            // `n`.
            const uint32_t n = in_.byte() % sizeof buffer;
            in_.fill(buffer, n);
            callback->appliOutput(in_.byte(), n, nullptr, buffer);
            callback->modeChange(in_.count(), in_.count());
        }
        return report(nullptr);
    }
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* cb, const char*) override
    {
        // Kept so that a later VEXIExecContinue can call back through it; while it is null, that
        // call skips the callbacks and uses up only its status byte.
        callback = cb;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj*) override
    {
        callback = nullptr;
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXICallbackObj* callback = nullptr;

private:
    Input& in_;
};

// The client's end of the callback path: it ignores what reaches it and offers no interface, so
// the input alone decides what happens.
class QuietCallback : public eslapi::VEXICallbackObj {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}
};

// A zero-terminated text of the input's choosing.
std::string text(Input& in)
{
    std::string value;
    // Gives 0 to 63 characters. Setting the low bit keeps each one nonzero (0x00 becomes 0x01, 'B'
    // becomes 'C'), so the length seen through c_str() equals size().
    for (uint8_t n = in.byte() % 64; n > 0; --n)
        value.push_back(static_cast<char>(in.byte() | 1));
    return value;
}

// The logger writes its log into the working directory: a directory of the target's own, entered
// only while the logger runs, so that the fuzzer's relative paths (corpus, artifacts) keep theirs.
std::string g_workDirectory;
// A descriptor rather than a path, so fchdir can return to the directory without resolving its
// name again.
int g_startDirectory = -1;

// Holds the working directory in the target's directory for its lifetime.
class InWorkDirectory {
public:
    InWorkDirectory()
    {
        if (chdir(g_workDirectory.c_str()) != 0)
            std::abort();
    }
    ~InWorkDirectory()
    {
        if (fchdir(g_startDirectory) != 0)
            std::abort();
    }
    // A copy's destructor would leave the directory while the original still counts on being in
    // it.
    InWorkDirectory(const InWorkDirectory&) = delete;
    InWorkDirectory& operator=(const InWorkDirectory&) = delete;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/vexilogfuzz-XXXXXX";
    g_startDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mkdtemp(pattern) == nullptr || g_startDirectory < 0)
        std::abort();
    g_workDirectory = pattern;
    // The selection file's messages would flood the output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

// A selection file (up to the first zero byte), then calls with arbitrary texts, counts and null pointers:
// every call is forwarded and the log ends well formed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    // With no zero byte the whole input is the selection file; Input is then empty and the call
    // loop does not run. For example, "abc" followed by a zero byte gives a size of 3.
    const size_t selectionSize = split != nullptr ? static_cast<size_t>(split - data) : size;
    // Held by pointer so that it can be ended by hand, before the final check, rather than at the
    // end of the function.
    auto inWork = std::make_unique<InWorkDirectory>();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the logger is given its name.
    std::ofstream("fuzz.sel", std::ios::binary).write(reinterpret_cast<const char*>(data), selectionSize);
    Input in(data + selectionSize, size - selectionSize);
    FuzzTarget target(in);
    QuietCallback client;
    {
        // Has a scope of its own so that it is destroyed before the log is read. The target and
        // the client are declared outside and outlive it.
        VEXI2Logger::VEXILogger logger(&target, "VEXIlog-fuzz", "fuzz.sel");
        logger.setInParamsLogging(in.byte() & 1);
        for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
            // One byte picks the call and its null pointers. For example, 0xC0 is 192, and 192 %
            // 10 is 2: VEXIRegGetMap, with both the register array and the count pointer null.
            const uint8_t op = in.byte();
            const bool null = op & 0x80;
            const uint32_t desired = in.byte() % 16;
            uint32_t actual = 0;
            uint32_t* actualPtr = (op & 0x40) ? nullptr : &actual;
            switch (op % 10) {
            case 0: {
                // Holds exactly the number of entries passed on, so a logger that trusts a larger
                // reported count would read past the allocation.
                std::vector<eslapi::VEXIBptDescription_t> list(desired);
                logger.VEXIBptGetList(0, desired, actualPtr, null ? nullptr : list.data());
                break;
            }
            case 1: {
                const uint32_t unitSize = in.byte() % 9;
                // The extra byte keeps the pointer non-null when the product is 0; the largest
                // buffer is 15 * 8 + 1 = 121 bytes.
                std::vector<uint8_t> buffer(static_cast<size_t>(desired) * unitSize + 1);
                eslapi::VEXIAddrComplete_t address;
                in.fill(&address.location.spaceId, sizeof address.location.spaceId);
                logger.VEXIMemRead(address, desired, unitSize, null ? nullptr : buffer.data(), actualPtr, 0);
                break;
            }
            case 2: {
                std::vector<eslapi::VEXIRegInfo_t> regs(desired);
                logger.VEXIRegGetMap(0, 0, desired, actualPtr, null ? nullptr : regs.data());
                break;
            }
            case 3: {
                std::vector<eslapi::VEXIRegValue_t> values(desired);
                logger.VEXIRegRead(desired, null ? nullptr : values.data(), actualPtr, 0);
                break;
            }
            case 4: {
                std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(desired);
                logger.VEXIMemGetSpaces(0, desired, actualPtr, null ? nullptr : spaces.data());
                break;
            }
            case 5: {
                auto info = std::make_unique<eslapi::VEXITargetInfo_t>();
                logger.VEXIGetTargetInfo(null ? nullptr : info.get());
                break;
            }
            case 6: {
                const std::string command = text(in);
                // One element more than the size passed, so the pointer is valid even for a size
                // of 0 and the last zero lies outside that size.
                std::vector<char> response(desired + 1);
                // The null flag leaves the command's length as it is, so a nonzero length can come
                // with a null command.
                logger.VEXIXfaceBypass(static_cast<uint32_t>(command.size()), null ? nullptr : command.c_str(),
                                       desired, null ? nullptr : response.data());
                break;
            }
            case 7: {
                char enable[16] = {};
                logger.VEXIXfaceAddCallback(null ? nullptr : &client, enable);
                break;
            }
            case 8:
                logger.VEXIExecContinue();
                break;
            case 9: {
                const std::string name = text(in);
                logger.ObtainInterface(null ? nullptr : name.c_str(), in.byte(), actualPtr);
                logger.writeComment(name);
                break;
            }
            }
        }
    }
    // The name carries the process id: process 4321 reads VEXIlog-fuzz-4321.xml and expects the
    // last line to be </VEXIlog-fuzz-4321>. The path is relative, so this must come before
    // inWork.reset().
    std::ifstream file("VEXIlog-fuzz-" + std::to_string(getpid()) + ".xml", std::ios::binary);
    std::stringstream log;
    log << file.rdbuf();
    // Back to the starting directory before the check, so an abort there happens with the fuzzer's
    // own relative paths in force.
    inWork.reset();
    const std::string end = "</VEXIlog-fuzz-" + std::to_string(getpid()) + ">\n";
    const std::string all = log.str();
    // The length is compared first because the subtraction would wrap for a log shorter than the
    // tag. A missing or empty log fails here too.
    if (all.size() < end.size() || all.compare(all.size() - end.size(), end.size(), end) != 0)
        std::abort();
    return 0;
}
