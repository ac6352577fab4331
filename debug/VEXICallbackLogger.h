#pragma once

#include "debug/VEXICallbackObj.h"

namespace VEXI2Logger {

class VEXILogger;

// Stands in for a debugger's callback object towards the target, logging every callback into the call
// logger's log. Owns neither the logger nor the client.
class VEXICallbackLogger : public eslapi::VEXICallbackObj {
public:
    VEXICallbackLogger(VEXILogger* logger, eslapi::VEXICallbackObj* client);
    ~VEXICallbackLogger() override;

    eslapi::VEXICallbackObj* client() const { return client_; }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

    void setCallbackLogging(unsigned id, bool on);
    void setAllCallbackLogging(bool on);
    void setApplicationCallbackLogging(bool on);
    void setExecutionCallbackLogging(bool on);
    void setRequestCallbackLogging(bool on);

private:
    VEXILogger* logger_;
    eslapi::VEXICallbackObj* client_;
};

} // namespace VEXI2Logger
