/*
 * Loads the input as a plug-in list, gathers the parameters and instantiates the plug-ins with
 * their default values, all without real libraries. openLibrary picks a handle from the path,
 * findSymbol turns the handle into an entry function, and that returns a shared static factory.
 * The manager numbers parameters from 0 over the whole list while each factory knows only its ids
 * 1 to 3, so values must be mapped back before they reach Instantiate.
 */
#include "trace/plugins/TracePluginManagerImpl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Input: a plug-in list. Libraries are opened by a double: a path containing "good" has a typed
// factory with three parameters, "plain" an untyped one, "selk" the JSON-RPC mark; others fail.
namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const eslapi::VEXIParameterInfo_t kInfos[] = {
    {1, "text", eslapi::VEXI_PARAM_STRING, "", 0, 0, 0, 0, "d"},
    {2, "flag", eslapi::VEXI_PARAM_BOOL, "", 0, 0, 1, 0, ""},
    {3, "count", eslapi::VEXI_PARAM_INT, "", 0, 0, 100, 5, ""},
};

class Instance : public QTV::v0::PluginInstance {
public:
    explicit Instance(const char* name) : name_(name) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev, eslapi::if_rev_t*) override
    {
        return std::strcmp(ifName, IFNAME()) == 0 && minRev == 0 ? this : nullptr;
    }
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface*) override { return eslapi::VEXI_STATUS_OK; }
    // The instance deletes itself, so its pointer is dead after this call and must be released
    // just once.
    void Release() override { delete this; }
    const char* GetName() const override { return name_.c_str(); }

private:
    std::string name_;
};

class Factory : public QTV::v1::PluginFactory {
public:
    explicit Factory(bool typed) : typed_(typed) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev, eslapi::if_rev_t*) override
    {
        // A typed factory answers to revisions 0 and 1, an untyped one to 0 only, so asking for
        // revision 1 tells them apart.
        return std::strcmp(ifName, IFNAME()) == 0 && minRev <= (typed_ ? 1u : 0u) ? this : nullptr;
    }
    uint32_t GetNumberOfParameters() override { return 3; }
    eslapi::VEXIReturn_t GetParameterInfos(eslapi::VEXIParameterInfo_t* infos) override
    {
        // Writes three entries, so the caller's array must have room for the number that
        // GetNumberOfParameters returns.
        std::copy(std::begin(kInfos), std::end(kInfos), infos);
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::CAInterface* Instantiate(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values) override
    {
        // Fewer than three values may arrive, but a null array must go with a count of 0 and the
        // reverse.
        check(count <= 3 && (count == 0) == (values == nullptr));
        for (uint32_t i = 0; i < count; ++i)
            check(values[i].parameterID >= 1 && values[i].parameterID <= 3);
        return new Instance(name);
    }
    // Factories are function-level statics shared by all inputs, so releasing one must not delete
    // it.
    void Release() override {}
    const char* GetType() override { return "FUZZ"; }

private:
    bool typed_;
};

eslapi::CAInterface* typedEntry()
{
    static Factory factory(true);
    return &factory;
}

eslapi::CAInterface* plainEntry()
{
    static Factory factory(false);
    return &factory;
}

// Only the addresses of these elements matter, as three distinct handles.
int handles[3];

class FuzzManager : public kl::TracePluginManagerImpl {
public:
    FuzzManager() : kl::TracePluginManagerImpl(kl::builtInPlugins()) {}

protected:
    void* openLibrary(const std::string& path, std::string& error) override
    {
        // The first match wins: "plain/good.so" gets the typed factory.
        if (path.find("good") != std::string::npos)
            return &handles[0];
        if (path.find("plain") != std::string::npos)
            return &handles[1];
        if (path.find("selk") != std::string::npos)
            return &handles[2];
        error = "not found";
        return nullptr;
    }
    void* findSymbol(void* handle, const char* name) override
    {
        if (std::strcmp(name, QTV::kGetCAInterfaceSymbol) == 0 && handle != &handles[2])
            return reinterpret_cast<void*>(handle == &handles[0] ? &typedEntry : &plainEntry);
        // The symbol only has to be found. The handle stands in for it and points to an int, so it
        // must not be called.
        if (std::strcmp(name, QTV::kSelkInitPluginSymbol) == 0 && handle == &handles[2])
            return handle;
        return nullptr;
    }
    void closeLibrary(void*) override {}
    std::string executableDirectory() override { return "/fuzz"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string list(reinterpret_cast<const char*>(data), size);
    FuzzManager manager;
    manager.loadList(list);
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    manager.getParameterInfos(infos);
    std::vector<eslapi::VEXIParameterValue_t> values;
    for (size_t i = 0; i < infos.size(); ++i) {
        check(infos[i].id == i);
        // The name must end within its fixed array, or reading it as a C string would run past the
        // field.
        check(std::memchr(infos[i].name, '\0', sizeof(infos[i].name)) != nullptr);
        values.emplace_back(infos[i].id, infos[i].dataType, infos[i].defaultValue, infos[i].defaultString);
    }
    std::vector<QTV::v0::PluginInstance*> instances;
    manager.instantiateAll(instances, values);
    for (QTV::v0::PluginInstance* instance : instances)
        instance->Release();
    return 0;
}
