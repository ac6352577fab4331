#include "plugins/murrow/MurrowFactory.h"

#include "plugins/murrow/Murrow.h"
#include "plugins/murrow/MurrowDiagnostics.h"

#include <cstring>
#include <new>

namespace {

const eslapi::VEXIParameterInfo_t kParameters[ThePluginFactory::kParameterCount] = {
    {ThePluginFactory::kInterceptor, "interceptor", eslapi::VEXI_PARAM_STRING, "Interceptor .SO to load", 0, 0, 1, 1,
     ""},
    {ThePluginFactory::kDiagnostics, "diagnostics", eslapi::VEXI_PARAM_INT,
     "Diagnostic level (0=none, 1=calls, 2=with data dump)", 0, 0, 3, 0, ""},
    {ThePluginFactory::kShDiagnostics, "sh-diagnostics", eslapi::VEXI_PARAM_INT,
     "Diagnostic level for semihosting mechanism", 0, 0, 3, 0, ""},
};

bool named(eslapi::if_name_t name, const char* wanted)
{
    return name != nullptr && std::strcmp(name, wanted) == 0;
}

} // namespace

ThePluginFactory& ThePluginFactory::instance()
{
    static ThePluginFactory factory;
    return factory;
}

eslapi::CAInterface* ThePluginFactory::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                       eslapi::if_rev_t* actualRev)
{
    eslapi::if_rev_t revision;
    if (named(ifName, QTV::v1::PluginFactory::IFNAME()) && minRev <= 1)
        revision = 1;
    else if (named(ifName, eslapi::CAInterface::IFNAME()) && minRev == 0)
        revision = 0;
    else
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = revision;
    return this;
}

uint32_t ThePluginFactory::GetNumberOfParameters()
{
    return kParameterCount;
}

eslapi::VEXIReturn_t ThePluginFactory::GetParameterInfos(eslapi::VEXIParameterInfo_t* infos)
{
    if (infos == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    for (uint32_t i = 0; i < kParameterCount; ++i)
        infos[i] = kParameters[i];
    return eslapi::VEXI_STATUS_OK;
}

eslapi::CAInterface* ThePluginFactory::Instantiate(const char* instanceName, uint32_t count,
                                                   const eslapi::VEXIParameterValue_t* values)
{
    Murrow* instance = nullptr;
    try {
        instance = new Murrow(instanceName);
        for (uint32_t i = 0; values != nullptr && i < count; ++i) {
            const eslapi::VEXIParameterValue_t& v = values[i];
            switch (v.parameterID) {
            case kInterceptor:
                instance->setInterceptorFileName(
                    std::string(v.stringValue, strnlen(v.stringValue, sizeof(v.stringValue))));
                break;
            case kDiagnostics: murrow::interceptorLevel = uint32_t(v.intValue); break;
            case kShDiagnostics: murrow::semihostLevel = uint32_t(v.intValue); break;
            default: break;
            }
        }
    } catch (const std::bad_alloc&) {
        delete instance;
        return nullptr;
    }
    return static_cast<QTV::v0::PluginInstance*>(instance);
}

void ThePluginFactory::Release()
{
}

const char* ThePluginFactory::GetType()
{
    return "DEBUG";
}
