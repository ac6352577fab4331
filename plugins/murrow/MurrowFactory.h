#pragma once

#include "trace/plugins/PluginInterface.h"

// The plug-in's one factory ("PluginFactory0" revision 1, type "DEBUG"), with static storage.
class ThePluginFactory : public QTV::v1::PluginFactory {
public:
    static constexpr uint32_t kParameterCount = 3;
    enum ParameterId : uint32_t { kInterceptor = 0, kDiagnostics = 1, kShDiagnostics = 2 };

    static ThePluginFactory& instance();

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t GetNumberOfParameters() override;
    eslapi::VEXIReturn_t GetParameterInfos(eslapi::VEXIParameterInfo_t* infos) override;
    // A new Murrow, or null when memory runs out.
    eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     const eslapi::VEXIParameterValue_t* values) override;
    void Release() override;
    const char* GetType() override;
};
