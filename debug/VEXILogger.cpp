#include "debug/VEXILogger.h"
#include "debug/VEXILoggerCall.h"

#include "debug/VEXI2Proxy.h"
#include "debug/VEXICallbackLogger.h"
#include "debug/VEXIDisassemblerLogger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <utility>

namespace VEXI2Logger {

namespace {

const char* const kCallIdentifiers[VEXILogger::kCallIds] = {
    "VEXIGetParameters", "VEXISetParameters", "VEXIXfaceGetFeature", "VEXIXfaceGetError", "VEXIXfaceAddCallback",
    "VEXIXfaceRemoveCallback", "VEXIXfaceBypass", "VEXIBptGetList", "VEXIBptSet", "VEXIBptClear",
    "VEXIBptConfigure", "VEXIExecGetModes", "VEXIExecGetResetLevels", "VEXIExecSetMode", "VEXIExecGetMode",
    "VEXIExecSingleStep", "VEXIExecReset", "VEXIExecContinue", "VEXIExecStop", "VEXIExecGetExeptions",
    "VEXIExecAssertException", "VEXIExecGetPipeStages", "VEXIExecGetPipeStageFields", "VEXIGetInstructionCount",
    "VEXIGetCycleCount", "VEXIRegGetGroups", "VEXIRegGetMap", "VEXIRegGetCompound", "VEXIRegWrite", "VEXIRegRead",
    "VEXIGetPC", "VEXIGetPC_bool", "VEXIMemGetSpaces", "VEXIMemGetBlocks", "VEXIMemWrite", "VEXIMemRead",
    "VEXIMemGetOverlays", "VEXIGetCacheInfo", "VEXICacheRead", "VEXICacheWrite", "VEXIVirtualToPhysical",
    "VEXIPhysicalToVirtual", "VEXIGetDisassembler", "VEXI_ObtainInterface", "VEXIExecGetLoadedApplication",
    "VEXIGetParameterInfo", "VEXIGetParameterValues", "VEXI_GetTargetInfo", "VEXIBptRead",
    "VEXIExecLoadApplication", "VEXIExecUnloadApplication", "VEXIGetCommitedPCs"};

const char* const kDisassemblerIdentifiers[VEXILogger::kDisassemblerIds] = {
    "GetType", "GetModeCount", "GetModeNames", "GetCurrentMode", "GetDisassembly", "GetSourceReferenceForAddress",
    "GetAddressForSourceReference", "RecuieveModeName", "RecieveSourceReference", "RecieveDisassembly",
    "VEXIDISASSEMBLER_ObtainInterface", "GetInstructionType"};

const char* const kCallbackIdentifiers[VEXILogger::kCallbackIds] = {
    "AppliOpen", "AppliInput", "AppliOutput", "AppliClose", "ModeChange", "Reset", "CycleTick", "KillInterface",
    "Bypass", "LookupSymbol", "DoString", "Refresh", "VEXICALLBACK_ObtainInterface"};

const unsigned kGetDisassemblerId = 42;
const unsigned kObtainInterfaceId = 43;
const unsigned kAddCallbackId = 4;
const unsigned kRemoveCallbackId = 5;

// A number as the C library reads a decimal integer into a 32-bit long, kept as unsigned 32 bits.
uint32_t readNumber(const char* text)
{
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

struct SharedLogger {
    VEXILogger* logger = nullptr;
    unsigned holders = 0;
};

using SharedKey = std::pair<eslapi::VEXI*, std::string>;

std::mutex& sharedMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::map<SharedKey, SharedLogger>& sharedLoggers()
{
    static auto* loggers = new std::map<SharedKey, SharedLogger>;
    return *loggers;
}

// One holder's view of a shared logger; deleting it releases the holder's share.
class VEXILoggerHandle : public eslapi::VEXI2Proxy {
public:
    VEXILoggerHandle(VEXILogger* logger, SharedKey key) : VEXI2Proxy(logger), key_(std::move(key)) {}
    ~VEXILoggerHandle() override
    {
        VEXILogger* last = nullptr;
        {
            std::lock_guard<std::mutex> guard(sharedMutex());
            auto it = sharedLoggers().find(key_);
            if (it != sharedLoggers().end() && --it->second.holders == 0) {
                last = it->second.logger;
                sharedLoggers().erase(it);
            }
        }
        delete last;
    }

    eslapi::VEXIReturn_t VEXIGetCacheInfo(uint32_t memSpaceId, eslapi::VEXICacheInfo_t* cacheInfo) override
    {
        return getTarget()->VEXIGetCacheInfo(memSpaceId, cacheInfo);
    }

private:
    SharedKey key_;
};

std::atomic<VEXILoggerMaker> g_maker{&makeSharedVEXILogger};

} // namespace

eslapi::VEXI* makeSharedVEXILogger(eslapi::VEXI* target, const std::string& name, const std::string& parameterFile)
{
    SharedKey key(target, name);
    std::lock_guard<std::mutex> guard(sharedMutex());
    auto it = sharedLoggers().find(key);
    if (it == sharedLoggers().end()) {
        std::unique_ptr<VEXILogger> logger(new VEXILogger(target, name, parameterFile));
        std::unique_ptr<VEXILoggerHandle> handle(new VEXILoggerHandle(logger.get(), key));
        sharedLoggers()[key] = SharedLogger{logger.release(), 1};
        return handle.release();
    }
    auto* handle = new VEXILoggerHandle(it->second.logger, key);
    ++it->second.holders;
    return handle;
}

void installVEXILoggerMaker(VEXILoggerMaker maker)
{
    g_maker.store(maker);
}

eslapi::VEXI* makeVEXILogger(eslapi::VEXI* target, const std::string& name, const std::string& parameterFile)
{
    VEXILoggerMaker maker = g_maker.load();
    if (maker == nullptr)
        return nullptr;
    try {
        return maker(target, name, parameterFile);
    } catch (const VEXILoggerException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

VEXILogger::VEXILogger(eslapi::VEXI* target, std::string logName, std::string parameterFile) : target_(target)
{
    if (target == nullptr)
        throw VEXILoggerException("Uninitialised VEXI object");
    for (unsigned i = 0; i < kCallIds; ++i)
        callIds_[kCallIdentifiers[i]] = i;
    for (unsigned i = 0; i < kDisassemblerIds; ++i)
        disassemblerIds_[kDisassemblerIdentifiers[i]] = i;
    for (unsigned i = 0; i < kCallbackIds; ++i)
        callbackIds_[kCallbackIdentifiers[i]] = i;
    std::fill(std::begin(callbackDetail_), std::end(callbackDetail_), true);
    std::fill(std::begin(disassemblerDetail_), std::end(disassemblerDetail_), true);
    std::fill(std::begin(callDetail_), std::end(callDetail_), true);
    readParameterFile(parameterFile);
    writer_.reset(new VEXI2LoggerXmlGenRun(std::move(logName)));
    writer_->setTables(&memSpaceNames_, &registerNames_, &cacheInfos_);
    writer_->open();
}

VEXILogger::~VEXILogger()
{
    {
        kl::NamedLock guard(lock_, "call log close");
        writer_->close();
    }
    if (ownsTarget_)
        delete target_;
    for (auto& entry : disassemblers_)
        delete entry.second;
    disassemblers_.clear();
    for (VEXICallbackLogger* wrapper : callbacks_)
        delete wrapper;
    callbacks_.clear();
    for (VEXICallbackLogger* wrapper : removedCallbacks_)
        delete wrapper;
    removedCallbacks_.clear();
}

void VEXILogger::readParameterFile(const std::string& path)
{
    if (path.empty())
        return;
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "Unable to open parameter file \"%s\"\n", path.c_str());
        return;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '#')
            continue;
        size_t at = line.find("fromCallNo=");
        if (at != std::string::npos) {
            fromCallNo_ = readNumber(line.c_str() + at + std::strlen("fromCallNo="));
            continue;
        }
        at = line.find("toCallNo=");
        if (at != std::string::npos) {
            toCallNo_ = readNumber(line.c_str() + at + std::strlen("toCallNo="));
            continue;
        }
        if (line.empty() || line[0] == ' ')
            continue;
        if (auto it = callIds_.find(line); it != callIds_.end())
            callDetail_[it->second] = false;
        else if (auto dit = disassemblerIds_.find(line); dit != disassemblerIds_.end())
            disassemblerDetail_[dit->second] = false;
        else if (auto cit = callbackIds_.find(line); cit != callbackIds_.end())
            callbackDetail_[cit->second] = false;
        else
            std::printf("%s does not represent a valid method identifier, unable to process the line.\n",
                        line.c_str());
    }
    std::fflush(stdout);
}

bool VEXILogger::isCallInWindow()
{
    const uint32_t n = writer_->callNumber();
    if (fromCallNo_ == toCallNo_)
        return true;
    if (fromCallNo_ < toCallNo_)
        return fromCallNo_ <= n && n <= toCallNo_;
    return n >= fromCallNo_;
}

unsigned VEXILogger::setCallLogging(unsigned id, bool on)
{
    if (id < kCallIds)
        callDetail_[id] = on;
    return id;
}

void VEXILogger::setAllCallLogging(bool on)
{
    for (unsigned i = 0; i < kCallIds; ++i)
        callDetail_[i] = on;
}

void VEXILogger::setParameterCallLogging(bool on)
{
    for (unsigned id : {0u, 1u, 45u, 46u})
        callDetail_[id] = on;
}

void VEXILogger::setInterfaceCallLogging(bool on)
{
    for (unsigned id : {2u, 3u, 4u, 5u, 6u, 47u})
        callDetail_[id] = on;
}

void VEXILogger::setBreakpointCallLogging(bool on)
{
    for (unsigned id : {7u, 8u, 9u, 10u, 48u})
        callDetail_[id] = on;
}

void VEXILogger::setExecutionCallLogging(bool on)
{
    for (unsigned id = 11; id <= 24; ++id)
        callDetail_[id] = on;
    for (unsigned id : {44u, 49u, 50u})
        callDetail_[id] = on;
}

void VEXILogger::setRegisterCallLogging(bool on)
{
    for (unsigned id = 25; id <= 31; ++id)
        callDetail_[id] = on;
    callDetail_[51] = on;
}

void VEXILogger::setMemoryCallLogging(bool on)
{
    for (unsigned id = 32; id <= 36; ++id)
        callDetail_[id] = on;
}

void VEXILogger::setCacheCallLogging(bool on)
{
    for (unsigned id = 37; id <= 39; ++id)
        callDetail_[id] = on;
}

void VEXILogger::setAddressTranslationCallLogging(bool on)
{
    callDetail_[40] = on;
    callDetail_[41] = on;
}

void VEXILogger::setDisassemblerCallLogging(bool on)
{
    callDetail_[kGetDisassemblerId] = on;
    for (unsigned i = 0; i < kDisassemblerIds; ++i)
        disassemblerDetail_[i] = on;
}

void VEXILogger::setObtainInterfaceLogging(bool on)
{
    callDetail_[kObtainInterfaceId] = on;
}

void VEXILogger::setCallbackDetail(unsigned id, bool on)
{
    if (id < kCallbackIds)
        callbackDetail_[id] = on;
}

void VEXILogger::setDisassemblerDetail(unsigned id, bool on)
{
    if (id < kDisassemblerIds)
        disassemblerDetail_[id] = on;
}

void VEXILogger::writeComment(std::string text)
{
    kl::NamedLock guard(lock_, "call log comment");
    writer_->writeComment(std::move(text));
}

eslapi::CAInterface* VEXILogger::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                 eslapi::if_rev_t* actualRev)
{
    const char* name = "VEXI.CAInterface.ObtainInterface";
    auto writeValues = [&](VEXI2LoggerXmlGenRun& w, const char* suffixIn, const char* suffixOut) {
        w.writeCString(std::string("ifName") + suffixIn, ifName);
        w.writeUnsigned(std::string("minRev") + suffixIn, minRev);
        w.writeUnsignedPtr(std::string("actualRev") + suffixOut, actualRev);
    };
    return logged(
        name, kObtainInterfaceId, [&](VEXI2LoggerXmlGenRun& w) { writeValues(w, "", ""); },
        [&]() -> eslapi::CAInterface* {
            eslapi::CAInterface* answer = target_->ObtainInterface(ifName, minRev, actualRev);
            if (ifName != nullptr && std::strcmp(ifName, eslapi::VEXI::IFNAME()) == 0 && minRev == 0)
                return this;
            return answer;
        },
        [](eslapi::CAInterface*) {},
        [&](VEXI2LoggerXmlGenRun& w, eslapi::CAInterface*) { writeValues(w, "[in]", "[out]"); });
}

eslapi::VEXIReturn_t VEXILogger::VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable)
{
    VEXICallbackLogger* wrapper = nullptr;
    return logged(
        "VEXIXfaceAddCallback", kAddCallbackId,
        [&](VEXI2LoggerXmlGenRun& w) {
            w.writePointer("callback", reinterpret_cast<uintptr_t>(callback));
            w.writeCharArray("enable", enable, enable != nullptr ? eslapi::VEXI_CALLBACK_ENABLE_COUNT : 0);
        },
        [&]() {
            return target_->VEXIXfaceAddCallback(wrapper, enable);
        },
        [](eslapi::VEXIReturn_t) {},
        [&](VEXI2LoggerXmlGenRun& w, eslapi::VEXIReturn_t status) {
            w.writePointer("callback[in]", reinterpret_cast<uintptr_t>(callback));
            w.writeCharArray("enable[in]", enable, enable != nullptr ? eslapi::VEXI_CALLBACK_ENABLE_COUNT : 0);
            w.writeStatus("return", status);
        },
        [&]() {
            // Under the lock, before the target runs.
            if (callback == nullptr)
                return;
            for (VEXICallbackLogger* existing : callbacks_)
                if (existing->client() == callback)
                    wrapper = existing;
            if (wrapper == nullptr) {
                wrapper = new VEXICallbackLogger(this, callback);
                callbacks_.push_back(wrapper);
            }
        });
}

eslapi::VEXIReturn_t VEXILogger::VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback)
{
    VEXICallbackLogger* wrapper = nullptr;
    return logged(
        "VEXIXfaceRemoveCallback", kRemoveCallbackId,
        [&](VEXI2LoggerXmlGenRun& w) { w.writePointer("callback", reinterpret_cast<uintptr_t>(callback)); },
        [&]() { return target_->VEXIXfaceRemoveCallback(wrapper); },
        [&](eslapi::VEXIReturn_t) {
            if (wrapper == nullptr)
                return;
            for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it)
                if (*it == wrapper) {
                    callbacks_.erase(it);
                    removedCallbacks_.push_back(wrapper);
                    break;
                }
        },
        [&](VEXI2LoggerXmlGenRun& w, eslapi::VEXIReturn_t status) {
            w.writePointer("callback[in]", reinterpret_cast<uintptr_t>(callback));
            w.writeStatus("return", status);
        },
        [&]() {
            for (VEXICallbackLogger* existing : callbacks_)
                if (existing->client() == callback)
                    wrapper = existing;
        });
}

eslapi::VEXIDisassembler* VEXILogger::VEXIGetDisassembler()
{
    const char* name = "VEXIGetDisassembler";
    uint32_t n = 0;
    {
        kl::NamedLock guard(lock_, "call log");
        if (selected(kGetDisassemblerId)) {
            n = writer_->startCallRun(name);
            writer_->writeTail(false, name);
        }
    }
    eslapi::VEXIDisassembler* result = target_->VEXIGetDisassembler();
    kl::NamedLock guard(lock_, "call log");
    if (selected(kGetDisassemblerId)) {
        const std::string end = writer_->resumeCall(n, name);
        writer_->writePointer("return", reinterpret_cast<uintptr_t>(result));
        writer_->writeTag(end, false, true);
        writer_->writeTail(true, "");
    }
    if (result == nullptr)
        return nullptr;
    auto it = disassemblers_.find(result);
    if (it != disassemblers_.end())
        return it->second;
    auto* wrapper = new VEXIDisassemblerLogger(result, this);
    disassemblers_[result] = wrapper;
    lastDisassembler_ = wrapper;
    return wrapper;
}

} // namespace VEXI2Logger
