#include "debug/VEXICallbackLogger.h"

#include "debug/VEXILogger.h"
#include "debug/VEXIWrapperCall.h"

namespace VEXI2Logger {

namespace {

using W = VEXI2LoggerXmlGenRun;
constexpr auto kCallback = VEXIDetailKind::callback;

// A buffer is never read beyond its size, whether or not it holds a terminator.
void writeBuffer(W& w, const std::string& name, const char* buffer, uint32_t size)
{
    w.writeCString(name, buffer, size);
}

// A text sent with its length and answered in a response buffer (bypass, symbol look-up).
template <class Forward>
uint32_t logTextQuery(VEXILogger& logger, const char* logName, unsigned id, const char* lengthName,
                      const char* textName, uint32_t length, const char* text, uint32_t maxResponseLength,
                      char* response, Forward forward)
{
    const std::string lengthIn = std::string(lengthName) + "[in]";
    const std::string textIn = std::string(textName) + "[in]";
    return wrappedCall(
        logger, logName, 0, kCallback, id, false,
        [&](W& w) {
            w.writeUnsigned(lengthName, length);
            w.writeCString(textName, text);
            w.writeUnsigned("maxResponseLength", maxResponseLength);
            writeBuffer(w, "response", response, maxResponseLength);
        },
        forward,
        [&](W& w, uint32_t result) {
            w.writeUnsigned(lengthIn, length);
            w.writeCString(textIn, text);
            w.writeUnsigned("maxResponseLength[in]", maxResponseLength);
            writeBuffer(w, "response[out]", response, maxResponseLength);
            w.writeUnsigned("return", result);
        });
}

} // namespace


VEXICallbackLogger::VEXICallbackLogger(VEXILogger* logger, eslapi::VEXICallbackObj* client)
    : logger_(logger), client_(client)
{
}

VEXICallbackLogger::~VEXICallbackLogger() = default;

eslapi::CAInterface* VEXICallbackLogger::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                         eslapi::if_rev_t* actualRev)
{
    return wrappedCall(
        *logger_, "VEXI.CAInterface.ObtainInterface", 0, kCallback, 12, false,
        [&](W& w) {
            w.writeCString("ifName", ifName);
            w.writeUnsigned("minRev", minRev);
            w.writeUnsignedPtr("actualRev", actualRev);
        },
        [&]() { return client_->ObtainInterface(ifName, minRev, actualRev); },
        [&](W& w, eslapi::CAInterface*) {
            w.writeCString("ifName[in]", ifName);
            w.writeUnsigned("minRev[in]", minRev);
            w.writeUnsignedPtr("actualRev[out]", actualRev);
        });
}

uint32_t VEXICallbackLogger::appliOpen(const char* sFileName, const char* mode)
{
    return wrappedCall(
        *logger_, "VEXICallbackObj.appliOpen", 0, kCallback, 0, false,
        [&](W& w) {
            w.writeCString("sFileName", sFileName);
            w.writeCString("mode", mode);
        },
        [&]() { return client_->appliOpen(sFileName, mode); },
        [&](W& w, uint32_t result) {
            w.writeCString("sFileName[in]", sFileName);
            w.writeCString("mode[in]", mode);
            w.writeUnsigned("return", result);
        });
}

void VEXICallbackLogger::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    wrappedCall(
        *logger_, "VEXICallbackObj.appliInput", 0, kCallback, 1, false,
        [&](W& w) {
            w.writeUnsigned("streamId", streamId);
            w.writeUnsigned("count", count);
            w.writeUnsignedPtr("actualCount", actualCount);
            writeBuffer(w, "buffer", buffer, count);
        },
        [&]() {
            client_->appliInput(streamId, count, actualCount, buffer);
            return 0;
        },
        [&](W& w, int) {
            w.writeUnsigned("streamId[in]", streamId);
            w.writeUnsigned("count[in]", count);
            w.writeUnsignedPtr("actualCount[out]", actualCount);
            writeBuffer(w, "buffer[out]", buffer, count);
        });
}

void VEXICallbackLogger::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    wrappedCall(
        *logger_, "VEXICallbackObj.appliOutput", 0, kCallback, 2, false,
        [&](W& w) {
            w.writeUnsigned("streamId", streamId);
            w.writeUnsigned("count", count);
            w.writeUnsignedPtr("actualCount", actualCount);
            writeBuffer(w, "buffer", buffer, count);
        },
        [&]() {
            client_->appliOutput(streamId, count, actualCount, buffer);
            return 0;
        },
        [&](W& w, int) {
            w.writeUnsigned("streamId[in]", streamId);
            w.writeUnsigned("count[in]", count);
            w.writeUnsignedPtr("actualCount[out]", actualCount);
            writeBuffer(w, "buffer[out]", buffer, count);
        });
}

uint32_t VEXICallbackLogger::appliClose(uint32_t streamID)
{
    return wrappedCall(
        *logger_, "VEXICallbackObj.appliClose", 0, kCallback, 3, false,
        [&](W& w) { w.writeUnsigned("streamID", streamID); }, [&]() { return client_->appliClose(streamID); },
        [&](W& w, uint32_t result) {
            w.writeUnsigned("streamID[in]", streamID);
            w.writeUnsigned("return", result);
        });
}

void VEXICallbackLogger::doString(const char* stringArg)
{
    wrappedCall(
        *logger_, "VEXICallbackObj.doString", 0, kCallback, 10, false,
        [&](W& w) { w.writeCString("stringArg", stringArg); },
        [&]() {
            client_->doString(stringArg);
            return 0;
        },
        [&](W& w, int) { w.writeCString("stringArg[in]", stringArg); });
}

void VEXICallbackLogger::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    wrappedCall(
        *logger_, "VEXICallbackObj.modeChange", 0, kCallback, 4, false,
        [&](W& w) {
            w.writeExecMode("newMode", newMode);
            w.writeUnsigned("bptNumber", bptNumber);
        },
        [&]() {
            client_->modeChange(newMode, bptNumber);
            return 0;
        },
        [&](W& w, int) {
            w.writeExecMode("newMode[in]", newMode);
            w.writeUnsigned("bptNumber[in]", bptNumber);
        });
}

void VEXICallbackLogger::reset(uint32_t resetLevel)
{
    wrappedCall(
        *logger_, "VEXICallbackObj.reset", 0, kCallback, 5, false,
        [&](W& w) { w.writeUnsigned("resetLevel", resetLevel); },
        [&]() {
            client_->reset(resetLevel);
            return 0;
        },
        [&](W& w, int) { w.writeUnsigned("resetLevel[in]", resetLevel); });
}

void VEXICallbackLogger::cycleTick()
{
    wrappedCall(
        *logger_, "VEXICallbackObj.cycleTick", 0, VEXIDetailKind::none, 6, false, [](W&) {},
        [&]() {
            client_->cycleTick();
            return 0;
        },
        [](W&, int) {});
}

void VEXICallbackLogger::killInterface()
{
    wrappedCall(
        *logger_, "VEXICallbackObj.killInterface", 0, VEXIDetailKind::none, 7, false, [](W&) {},
        [&]() {
            client_->killInterface();
            return 0;
        },
        [](W&, int) {});
}

uint32_t VEXICallbackLogger::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                    char* response)
{
    return logTextQuery(*logger_, "VEXICallbackObj.bypass", 8, "commandLength", "command", commandLength, command,
                        maxResponseLength, response,
                        [&]() { return client_->bypass(commandLength, command, maxResponseLength, response); });
}

uint32_t VEXICallbackLogger::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                          char* response)
{
    return logTextQuery(*logger_, "VEXICallbackObj.lookupSymbol", 9, "symbolLength", "symbol", symbolLength, symbol,
                        maxResponseLength, response,
                        [&]() { return client_->lookupSymbol(symbolLength, symbol, maxResponseLength, response); });
}

void VEXICallbackLogger::refresh(uint32_t refreshReason)
{
    wrappedCall(
        *logger_, "VEXICallbackObj.refresh", 0, kCallback, 11, false,
        [&](W& w) { w.writeUnsigned("refreshReason", refreshReason); },
        [&]() {
            client_->refresh(refreshReason);
            return 0;
        },
        [&](W& w, int) { w.writeUnsigned("refreshReason[in]", refreshReason); });
}

void VEXICallbackLogger::setCallbackLogging(unsigned id, bool on)
{
    logger_->setCallbackDetail(id, on);
}

void VEXICallbackLogger::setAllCallbackLogging(bool on)
{
    for (unsigned id = 0; id < VEXILogger::kCallbackIds; ++id)
        logger_->setCallbackDetail(id, on);
}

void VEXICallbackLogger::setApplicationCallbackLogging(bool on)
{
    for (unsigned id : {0u, 1u, 2u, 3u, 10u})
        logger_->setCallbackDetail(id, on);
}

void VEXICallbackLogger::setExecutionCallbackLogging(bool on)
{
    for (unsigned id : {4u, 5u, 6u, 7u})
        logger_->setCallbackDetail(id, on);
}

void VEXICallbackLogger::setRequestCallbackLogging(bool on)
{
    logger_->setCallbackDetail(8, on);
    logger_->setCallbackDetail(9, on);
}

} // namespace VEXI2Logger
