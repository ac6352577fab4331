// A plug-in library for the loader's tests, built only against the plug-in interface header.
// LOADER_PLUGIN_KIND picks how it answers the loader:
//   0 a typed factory ("LOADTEST") with four parameters, 1 the same factory refusing revision 1,
//   2 a null factory object, 3 an object without "PluginFactory0", 4 no entry point at all,
//   5 only the mark of a JSON-RPC plug-in library.
// Its instances answer RegisterSimulation with their "status" parameter and, when released,
// write the values they were given to the file named by "out", as JSON.
#include "trace/plugins/PluginInterface.h"

#include <cstdio>
#include <cstring>
#include <string>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum ParameterId : uint32_t { kText = 10, kFlag = 11, kCount = 12, kOut = 13, kStatus = 14 };

const eslapi::VEXIParameterInfo_t kInfos[] = {
    {kText, "text", eslapi::VEXI_PARAM_STRING, "A text", 0, 0, 0, 0, "default"},
    {kFlag, "flag", eslapi::VEXI_PARAM_BOOL, "A flag", 0, 0, 1, 0, ""},
    {kCount, "count", eslapi::VEXI_PARAM_INT, "A number", 0, 0, 1000000, 5, ""},
    {kOut, "out", eslapi::VEXI_PARAM_STRING, "File the values are written to at release", 0, 0, 0, 0, ""},
    {kStatus, "status", eslapi::VEXI_PARAM_INT, "Answer of RegisterSimulation", 0, 0, 100, 0, ""},
};
constexpr uint32_t kInfoCount = sizeof(kInfos) / sizeof(kInfos[0]);

bool named(eslapi::if_name_t name, eslapi::if_name_t wanted)
{
    return name != nullptr && std::strcmp(name, wanted) == 0;
}

// snprintf rather than std::to_string, whose digit table would be exported as a unique symbol.
std::string number(long long value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", value);
    return text;
}

std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

class Instance : public QTV::v0::PluginInstance {
public:
    Instance(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values) : name_(name)
    {
        json_ = "{\"name\": " + quoted(name) + ", \"values\": [";
        for (uint32_t i = 0; i < count; ++i) {
            const eslapi::VEXIParameterValue_t& v = values[i];
            json_ += i == 0 ? "" : ", ";
            json_ += "[" + number(v.parameterID) + ", ";
            json_ += v.dataType == eslapi::VEXI_PARAM_STRING ? quoted(v.stringValue) : number(v.intValue);
            json_ += "]";
            if (v.parameterID == kOut)
                out_ = v.stringValue;
            if (v.parameterID == kStatus)
                status_ = static_cast<eslapi::VEXIReturn_t>(v.intValue);
        }
        json_ += "]}\n";
    }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (!named(ifName, IFNAME()) || minRev > 0)
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = 0;
        return this;
    }
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface*) override { return status_; }
    void Release() override
    {
        if (!out_.empty()) {
            if (FILE* f = std::fopen(out_.c_str(), "a")) {
                std::fputs(json_.c_str(), f);
                std::fclose(f);
            }
        }
        delete this;
    }
    const char* GetName() const override { return name_.c_str(); }

private:
    std::string name_;
    std::string json_;
    std::string out_;
    eslapi::VEXIReturn_t status_ = eslapi::VEXI_STATUS_OK;
};

class Factory : public QTV::v1::PluginFactory {
public:
    explicit Factory(bool typed) : typed_(typed) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (!named(ifName, IFNAME()) || minRev > (typed_ ? 1u : 0u))
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = typed_ ? 1 : 0;
        return this;
    }
    uint32_t GetNumberOfParameters() override { return kInfoCount; }
    eslapi::VEXIReturn_t GetParameterInfos(eslapi::VEXIParameterInfo_t* infos) override
    {
        for (uint32_t i = 0; i < kInfoCount; ++i)
            infos[i] = kInfos[i];
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::CAInterface* Instantiate(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values) override
    {
        return new Instance(name, count, values);
    }
    void Release() override {}
    const char* GetType() override { return "LOADTEST"; }

private:
    bool typed_;
};

// Answers nothing at all.
class Refusing : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

} // namespace

#if LOADER_PLUGIN_KIND == 0 || LOADER_PLUGIN_KIND == 1
PLUGIN_EXPORT eslapi::CAInterface* GetCAInterface()
{
    static Factory factory(LOADER_PLUGIN_KIND == 0);
    return &factory;
}
#elif LOADER_PLUGIN_KIND == 2
PLUGIN_EXPORT eslapi::CAInterface* GetCAInterface()
{
    return nullptr;
}
#elif LOADER_PLUGIN_KIND == 3
PLUGIN_EXPORT eslapi::CAInterface* GetCAInterface()
{
    static Refusing refusing;
    return &refusing;
}
#elif LOADER_PLUGIN_KIND == 5
PLUGIN_EXPORT int selkInitPlugin()
{
    return 0;
}
#else
// Exported, but neither entry point.
PLUGIN_EXPORT int loaderTestPluginVersion()
{
    return 1;
}
#endif
