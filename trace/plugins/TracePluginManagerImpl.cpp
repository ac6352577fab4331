/*
 * Loads the plug-ins named in the environment, publishes their parameters as one flat list and
 * creates the instances from the values that come back. loadList names an entry and loadPlugin
 * opens or reuses its library and appends its parameter records to infos_. A record's position
 * there is the id that getParameterInfos hands out and by which instantiateAll finds an instance's
 * values again. Libraries with a factory object are called directly, JSON-RPC ones through
 * selkCalls_, so setSelkInstance must precede the loading of a JSON-RPC library.
 */
#include "trace/plugins/TracePluginManagerImpl.h"

#include "runtime/platform/DynamicLibrary.h"
#include "runtime/services/HostLibraries.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "selk/SelkParameterText.h"
#include "trace/plugins/PluginList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>

namespace kl {

namespace {

// The order decides the parameter ids and which of two equal names gets a number: with an entry
// named x in both variables, the one from the second becomes x0.
const char* const kVariables[] = {"QZ_TRACE_PLUGINS", "QZ_PLUGINS"};
const char* const kInternalPrefix = "<<internal><";
const char* const kInternalSuffix = ">>";
const char* const kQuietPrefix = "<<quiet>>";
const char* const kExecPathPrefix = "<<exec_path>>";
const char* const kDefaultType = "TRACE";

const char* const kLoadFrame = "When loading plugin \"%s\":\n%s\n";
const char* const kOpenFailed = "Error loading plugin: ";
const char* const kNoEntryPoint =
    "Plugin does not contain GetCAInterface or Selk entry points.Is this really a valid plugin ?";
const char* const kNullFactoryObject = "Plugin's GetCAInterface method did return a 0 pointer.";
const char* const kNoFactory = "Plugin does not implement a PluginFactory method.";
const char* const kNoSelkInstance = "When loading plugin \"%s\":\nNo simlulation engine Selk instance provided to "
                                    "TracePluginManager.\nForgot to call setSelkInstance()?\n";
const char* const kSelkLoadFailed = "When loading plugin \"%s\":\nplugin load failed!\n";
const char* const kUnknownType = "Internal Error: unknown vexi param type 0x%x\n";
const char* const kInvalidSelkValue = "Internal Error: invalid parameter value for param |%s|\n";
const char* const kUnknownParameter = "Warning: Unknown parameter |%s=%s| for %s\n";
const char* const kInstantiateFailed = "Failed to instantiate plugin \"%s\" instance \"%s\".\n";
const char* const kNoInstance = "Plugin \"%s\" does not implement PluginInstance interface of at least revision "
                                "%u.\nPlease update the plugin to a newer version.";
// A name still taken after the hundred numbered tries would overwrite another entry's groups.
const char* const kNameTaken = "Error: Plugin instance name \"%s\" is already used (also with the suffixes 0 to "
                               "99); entry \"%s\" skipped.\n";
const char* const kInstantiateFunction = "plugin_instantiate";

bool startsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares as different, so no length check is needed here.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    // The size is checked first because text.size() - n would wrap around for a shorter text and
    // make compare throw.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string bareName(const char* name)
{
    // Drops the type and instance prefixes put in front of a parameter's name: "TRACE.cpu.depth"
    // gives "depth". The last dot counts, so an instance name may contain dots itself.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

// Automatic base, as the plug-in lists have always been read; no digits give 0.
int64_t numberFromText(const std::string& text)
{
    // "0x10" gives 16, "010" gives 8 and "12ab" gives 12. "-1" wraps to the largest unsigned
    // value, which the cast turns back into -1.
    return static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, 0));
}

// The text form of a value: the string itself, or the integer in decimal.
bool valueText(const eslapi::VEXIParameterValue_t& value, std::string& text)
{
    switch (value.dataType) {
    case eslapi::VEXI_PARAM_STRING:
        text = value.stringValue;
        return true;
    case eslapi::VEXI_PARAM_BOOL:
    case eslapi::VEXI_PARAM_INT:
        text = std::to_string(value.intValue);
        return true;
    // The text is left as the caller passed it.
    default:
        return false;
    }
}

uint32_t firstWord(const std::vector<uint64_t>& words)
{
    // Keeps the low 32 bits of the first word and ignores further words; an absent value becomes
    // 0.
    return words.empty() ? 0 : static_cast<uint32_t>(words[0]);
}

eslapi::VEXIParameterType_t selkDataType(const selk::r0master::ResourceInfo& info)
{
    // A resource without a type counts as numeric, and a numeric one of width 1 is a flag.
    // "noValue" and unknown types become the invalid type, for which instantiate applies no
    // override from the list.
    if (info.type == "noValue")
        return eslapi::VEXI_PARAM_INVALID;
    if (info.type == "string")
        return eslapi::VEXI_PARAM_STRING;
    if (info.type == "numeric" || info.type.empty())
        return info.bitWidth == 1 ? eslapi::VEXI_PARAM_BOOL : eslapi::VEXI_PARAM_INT;
    return eslapi::VEXI_PARAM_INVALID;
}

// Without an instance every call fails.
class UnavailableSelkPluginCalls : public SelkPluginCalls {
public:
    int32_t pluginLoad(const std::string&, std::vector<selk::r0master::InstanceInfo>&) override
    {
        return selk::r0master::E_not_connected;
    }
    int32_t checkFunctionSupport(uint64_t, const std::string&, bool& supported) override
    {
        // The flag is cleared as well, so that a caller looking at the flag alone does not read a
        // stale true.
        supported = false;
        return selk::r0master::E_not_connected;
    }
    int32_t getInstantiationParameterInfo(uint64_t, std::vector<selk::r0master::ResourceInfo>&) override
    {
        return selk::r0master::E_not_connected;
    }
    int32_t instantiate(uint64_t, const std::string&, const std::vector<selk::r0master::InstantiationParameterValue>&,
                        bool& success) override
    {
        success = false;
        return selk::r0master::E_not_connected;
    }
    bool setInstantiationParameter(selk::r0master::InstantiationParameterValue&, const std::string&,
                                   const selk::r0master::ResourceInfo&) override
    {
        return false;
    }
};

// The calls through the returning caller of the engine's instance.
class InstanceSelkPluginCalls : public SelkPluginCalls {
public:
    // Keeps a reference to the caller object obtained from the instance, so that object must
    // outlive this one.
    explicit InstanceSelkPluginCalls(selk::r0master::SelkInstance& instance) : caller_(instance.getReturningCaller())
    {
    }
    int32_t pluginLoad(const std::string& path, std::vector<selk::r0master::InstanceInfo>& instances) override
    {
        return caller_.plugin_load(path, instances);
    }
    int32_t checkFunctionSupport(uint64_t instId, const std::string& function, bool& supported) override
    {
        selk::r0master::FunctionSupportRequest request;
        request.name = function;
        // The call takes a list of requests; this one holds the single function name.
        return caller_.instance_checkFunctionSupport(instId, {request}, supported);
    }
    int32_t getInstantiationParameterInfo(uint64_t instId, std::vector<selk::r0master::ResourceInfo>& infos) override
    {
        return caller_.plugin_getInstantiationParameterInfo(instId, infos);
    }
    int32_t instantiate(uint64_t instId, const std::string& instanceName,
                        const std::vector<selk::r0master::InstantiationParameterValue>& values,
                        bool& success) override
    {
        selk::r0master::InstantiationResult result;
        const int32_t code = caller_.plugin_instantiate(instId, instanceName, values, result);
        // Two things must hold: the call went through, and the plug-in reported success in its
        // result. The code is returned separately, so E_ok together with a false flag means that
        // the plug-in itself refused.
        success = code == selk::r0master::E_ok && result.success;
        return code;
    }
    bool setInstantiationParameter(selk::r0master::InstantiationParameterValue& entry, const std::string& text,
                                   const selk::r0master::ResourceInfo& info) override
    {
        return selk::r0master::setInstantiationParameter(entry, text, info) == selk::r0master::E_ok;
    }

private:
    selk::r0master::SelkFunctionCaller& caller_;
};

} // namespace

std::unique_ptr<SelkPluginCalls> makeSelkPluginCalls(selk::r0master::SelkInstance* instance)
{
    // Returning a failing object instead of null lets users of the result call it without a check
    // of their own.
    if (instance == nullptr)
        return std::make_unique<UnavailableSelkPluginCalls>();
    return std::make_unique<InstanceSelkPluginCalls>(*instance);
}

TracePluginManagerImpl::TracePluginManagerImpl(std::vector<BuiltInPlugin> builtIns) : builtIns_(std::move(builtIns))
{
}

TracePluginManagerImpl::~TracePluginManagerImpl()
{
    // Built-in plug-ins are in the same list but have no handle, so there is nothing to close for
    // them.
    for (const std::unique_ptr<PluginLibrary>& library : libraries_) {
        if (library->handle != nullptr)
            closeLibrary(library->handle);
    }
}

bool TracePluginManagerImpl::loadFromEnvironment()
{
    for (const char* variable : kVariables) {
        std::string list;
        if (QZEnvironmentVariables::try_get_env(variable, list, true))
            loadList(list);
    }
    // The result does not depend on the entries. One that fails is reported on stderr and the
    // loading goes on with the next.
    return true;
}

void TracePluginManagerImpl::loadList(const std::string& list)
{
    for (const std::string& text : splitPluginList(list)) {
        std::ostringstream err;
        PluginListEntry entry = parsePluginEntry(text, err);
        std::cerr << err.str() << std::flush;
        std::string name;
        // A name counts as taken once it has an entry in firstParameterIndex_, even if its plug-in
        // then failed to load. For "a.so;a.so" the names are a and a0.
        if (!uniquePluginInstanceName(
                entry.instanceName, [this](const std::string& n) { return firstParameterIndex_.count(n) != 0; },
                name)) {
            std::fprintf(stderr, kNameTaken, entry.instanceName.c_str(), text.c_str());
            continue;
        }
        // Groups and first index are filed before loading, under the final name, because
        // instantiate looks both up by that name. The index is the current end of infos_, where
        // loadPlugin will append this entry's records.
        groups_[name] = std::move(entry.groups);
        firstParameterIndex_[name] = static_cast<uint32_t>(infos_.size());
        loadPlugin(entry.location, name);
    }
}

void* TracePluginManagerImpl::openLibrary(const std::string& path, std::string& error)
{
    // Kept loaded: a plug-in's objects may be reached after its handle is closed.
    void* handle = loadLibrary(path, true);
    if (handle == nullptr)
        error = platform::libraryError();
    return handle;
}

void* TracePluginManagerImpl::findSymbol(void* handle, const char* name)
{
    return getProcAddress(static_cast<LibraryHandle>(handle), name);
}

void TracePluginManagerImpl::closeLibrary(void* handle)
{
    freeLibrary(static_cast<LibraryHandle>(handle));
}

std::string TracePluginManagerImpl::executableDirectory()
{
    const std::string path = platform::executablePath();
    // "/opt/sim/run" gives "/opt/sim", without the slash at the end; a path without a slash gives
    // an empty text.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Returns a library whose entry point has been found, or null with the reason in error. An empty
// reason tells loadPlugin to print nothing.
std::unique_ptr<TracePluginManagerImpl::PluginLibrary> TracePluginManagerImpl::open(const std::string& location,
                                                                                     std::string& error)
{
    auto library = std::make_unique<PluginLibrary>();
    library->location = location;
    const size_t prefix = std::strlen(kInternalPrefix);
    if (location.size() >= prefix + std::strlen(kInternalSuffix) && startsWith(location, kInternalPrefix) &&
        endsWith(location, kInternalSuffix)) {
        // Only the table's names: an arbitrary export of the program is never called.
        const std::string name = location.substr(prefix, location.size() - prefix - std::strlen(kInternalSuffix));
        // A built-in plug-in goes through openFactory like a loaded one, but its handle stays
        // null. For "<<internal><Foo>>" the name compared is Foo, and a table entry without an
        // entry point is passed over.
        for (const BuiltInPlugin& builtIn : builtIns_) {
            if (name == builtIn.name && builtIn.entryPoint != nullptr)
                return openFactory(*library, builtIn.entryPoint, error) ? std::move(library) : nullptr;
        }
        error = kNoEntryPoint;
        return nullptr;
    }

    bool quiet = false;
    // The quiet mark is looked for first, so it has to stand before the executable path mark when
    // both are used. Both are replaced in the stored location, which is the path opened and the
    // key of the JSON-RPC tables.
    if (startsWith(library->location, kQuietPrefix)) {
        library->location.erase(0, std::strlen(kQuietPrefix));
        quiet = true;
    }
    // With the program at /opt/sim/run, "<<exec_path>>plug.so" becomes "/opt/sim/plug.so".
    if (startsWith(library->location, kExecPathPrefix) && library->location.size() > 12)
        library->location.replace(0, std::strlen(kExecPathPrefix), executableDirectory() + "/");

    std::string hostError;
    library->handle = openLibrary(library->location, hostError);
    if (library->handle == nullptr) {
        // Quiet covers just this failure to open. A library that opens but has no usable entry
        // point is still reported.
        error = quiet ? std::string() : kOpenFailed + hostError;
        return nullptr;
    }
    // The factory entry point takes precedence: a library that has both symbols is used through
    // its factory, and if that factory fails the JSON-RPC symbol is not tried.
    if (void* entry = findSymbol(library->handle, QTV::kGetCAInterfaceSymbol)) {
        if (openFactory(*library, reinterpret_cast<QTV::GetCAInterfaceFunction>(entry), error))
            return library;
    } else if (findSymbol(library->handle, QTV::kSelkInitPluginSymbol) != nullptr) {
        library->isSelk = true;
        return library;
    } else {
        error = kNoEntryPoint;
    }
    // Both failures after a successful open end here. The library has not reached libraries_, so
    // the destructor would not close this handle.
    closeLibrary(library->handle);
    return nullptr;
}

bool TracePluginManagerImpl::openFactory(PluginLibrary& library, QTV::GetCAInterfaceFunction entry,
                                         std::string& error)
{
    library.factoryObject = entry();
    if (library.factoryObject == nullptr) {
        error = kNullFactoryObject;
        return false;
    }
    // The first factory interface is required, since parameters and instances come from it. The
    // typed one below is optional and serves typeOf alone; when it is null the default type is
    // used.
    library.factory = static_cast<QTV::v0::PluginFactory*>(
        library.factoryObject->ObtainInterface(QTV::v0::PluginFactory::IFNAME(), 0, nullptr));
    library.typedFactory = static_cast<QTV::v1::PluginFactory*>(
        library.factoryObject->ObtainInterface(QTV::v1::PluginFactory::IFNAME(), 1, nullptr));
    if (library.factory == nullptr) {
        error = kNoFactory;
        return false;
    }
    return true;
}

bool TracePluginManagerImpl::loadPlugin(const std::string& location, const std::string& instanceName)
{
    PluginLibrary* library = nullptr;
    // The entries of one library share a PluginLibrary, so it is opened once and lists several
    // instance names. The location is compared as plain text with the stored one.
    for (const std::unique_ptr<PluginLibrary>& candidate : libraries_) {
        if (candidate->location == location) {
            library = candidate.get();
            break;
        }
    }
    if (library == nullptr) {
        std::string error;
        std::unique_ptr<PluginLibrary> opened = open(location, error);
        if (opened == nullptr) {
            if (!error.empty())
                std::fprintf(stderr, kLoadFrame, location.c_str(), error.c_str());
            return false;
        }
        libraries_.push_back(std::move(opened));
        // The vector holds owning pointers, so this address stays valid when later libraries make
        // the vector grow.
        library = libraries_.back().get();
    }
    // Does nothing when loadList has already filed the index. It matters when this method is
    // called without loadList, because instantiate needs the entry.
    firstParameterIndex_.emplace(instanceName, static_cast<uint32_t>(infos_.size()));
    // The name is listed before its parameters are collected. If collecting JSON-RPC parameters
    // then fails, the name stays without a parameterCount_ entry, and instantiate takes its count
    // as 0.
    library->instanceNames.push_back(instanceName);

    std::vector<eslapi::VEXIParameterInfo_t> records;
    if (library->isSelk) {
        if (!collectSelkParameters(*library, instanceName, records))
            return false;
    } else {
        collectFactoryParameters(*library, instanceName, records);
    }
    // Together with the first index this marks the instance's range in infos_. With 5 records
    // present and 3 new ones, the ids are 5, 6 and 7, and the next instance starts at 8. Records
    // must therefore only be appended, never removed or reordered.
    parameterCount_[instanceName] = static_cast<uint32_t>(records.size());
    infos_.insert(infos_.end(), records.begin(), records.end());
    return true;
}

bool TracePluginManagerImpl::collectSelkParameters(PluginLibrary& library, const std::string& instanceName,
                                                   std::vector<eslapi::VEXIParameterInfo_t>& records)
{
    if (selkInstance_ == nullptr) {
        std::fprintf(stderr, kNoSelkInstance, library.location.c_str());
        return false;
    }
    // The JSON-RPC tables are filed under the stored location, as instantiateAll looks them up.
    if (selkParameterInfos_.count(library.location) == 0 && !selkLoadPlugin(library.location)) {
        std::fprintf(stderr, kSelkLoadFailed, library.location.c_str());
        return false;
    }
    for (const selk::r0master::ResourceInfo& info : selkParameterInfos_[library.location]) {
        eslapi::VEXIParameterInfo_t record;
        // This is the plug-in's own id, kept in infos_. getParameterInfos replaces it in the copy
        // it hands out, and instantiate puts it back into the values.
        record.id = static_cast<uint32_t>(info.rscId);
        // Unlike the names of factory parameters, this one carries no type in front; bareName
        // copes with both forms.
        eslapi::copyTextField(record.name, (instanceName + "." + info.name).c_str());
        eslapi::copyTextField(record.description, (instanceName + "." + info.description).c_str());
        eslapi::copyTextField(record.defaultString, info.parameterInfo.defaultString.c_str());
        record.dataType = selkDataType(info);
        record.isRunTime = info.parameterInfo.initOnly ? 0 : 1;
        record.minValue = firstWord(info.parameterInfo.min);
        record.maxValue = firstWord(info.parameterInfo.max);
        record.defaultValue = firstWord(info.parameterInfo.defaultData);
        records.push_back(record);
    }
    return true;
}

void TracePluginManagerImpl::collectFactoryParameters(PluginLibrary& library, const std::string& instanceName,
                                                      std::vector<eslapi::VEXIParameterInfo_t>& records)
{
    const uint32_t count = library.factory->GetNumberOfParameters();
    // Leaves records empty, which loadPlugin files as a count of 0.
    if (count == 0)
        return;
    // Sized beforehand because the factory writes its records straight into this array.
    records.resize(count);
    library.factory->GetParameterInfos(records.data());
    const std::string prefix = typeOf(library) + "." + instanceName + ".";
    for (eslapi::VEXIParameterInfo_t& record : records) {
        // The plug-in filled this field, so its end is enforced before it is read as a C string.
        record.name[eslapi::VEXI_TEXT_SIZE - 1] = '\0';
        // Builds "TRACE.cpu.depth" from type TRACE, instance cpu and parameter depth. The
        // temporary string is needed because the old name is read from the same field that is
        // written.
        eslapi::copyTextField(record.name, (prefix + record.name).c_str());
    }
}

std::string TracePluginManagerImpl::typeOf(const PluginLibrary& library)
{
    // A typed factory that returns a null type is treated like a missing one.
    const char* type = library.typedFactory != nullptr ? library.typedFactory->GetType() : nullptr;
    return type != nullptr ? type : kDefaultType;
}

std::vector<eslapi::VEXIParameterInfo_t>&
TracePluginManagerImpl::getParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos)
{
    // The renumbering below works on the caller's copy, so the plug-ins' own ids in infos_
    // survive.
    infos = infos_;
    for (size_t i = 0; i < infos.size(); ++i)
        infos[i].id = static_cast<uint32_t>(i);
    return infos;
}

std::vector<QTV::v0::PluginInstance*>&
TracePluginManagerImpl::instantiateAll(std::vector<QTV::v0::PluginInstance*>& instances,
                                       const std::vector<eslapi::VEXIParameterValue_t>& values)
{
    // Instances are appended library by library, not in list order: "a.so;b.so;a.so" gives a, a0,
    // b. What the caller already has in the vector stays.
    for (const std::unique_ptr<PluginLibrary>& library : libraries_) {
        for (const std::string& name : library->instanceNames)
            instantiate(*library, name, values, instances);
    }
    return instances;
}

void TracePluginManagerImpl::instantiate(PluginLibrary& library, const std::string& instanceName,
                                         const std::vector<eslapi::VEXIParameterValue_t>& values,
                                         std::vector<QTV::v0::PluginInstance*>& instances)
{
    const uint32_t first = firstParameterIndex_[instanceName];
    const uint32_t count = parameterCount_.count(instanceName) != 0 ? parameterCount_[instanceName] : 0;
    // A reference into groups_, so erasing an applied group below removes it for good; an override
    // lasts for one instantiateAll.
    std::map<std::string, std::string>& groups = groups_[instanceName];
    std::vector<eslapi::VEXIParameterValue_t> own;
    for (const eslapi::VEXIParameterValue_t& value : values) {
        // The first test keeps the unsigned subtraction from wrapping. With first 5 and count 3,
        // ids 5 to 7 pass, as 7 - 5 is below 3 and 8 - 5 is not.
        if (value.parameterID < first || value.parameterID - first >= count || value.parameterID >= infos_.size())
            continue;
        const eslapi::VEXIParameterInfo_t& info = infos_[value.parameterID];
        // Overrides go into a copy, so the caller's values stay unchanged for the other instances.
        eslapi::VEXIParameterValue_t copy = value;
        const std::string bare = bareName(info.name);
        auto group = groups.find(bare);
        // Text from the plug-in list wins over the value passed in. A group is looked at only
        // through a value for its parameter, so one without such a value is reported as unknown
        // further down.
        if (group != groups.end()) {
            const std::string& text = group->second;
            switch (info.dataType) {
            case eslapi::VEXI_PARAM_STRING:
                eslapi::copyTextField(copy.stringValue, text.c_str());
                break;
            case eslapi::VEXI_PARAM_BOOL:
                // A bare "|trace|" group has empty text and switches the flag on. Otherwise a
                // first letter T or F decides, and other text is read as a number, so "0" gives 0.
                if (text.empty() || text[0] == 'T' || text[0] == 't')
                    copy.intValue = 1;
                else if (text[0] == 'F' || text[0] == 'f')
                    copy.intValue = 0;
                else
                    copy.intValue = numberFromText(text);
                break;
            case eslapi::VEXI_PARAM_INT:
                copy.intValue = numberFromText(text);
                break;
            default:
                std::fprintf(stderr, kUnknownType, static_cast<unsigned>(info.dataType));
                break;
            }
            // What remains in groups after the loop matched no parameter and is reported as
            // unknown.
            groups.erase(group);
        }
        // The plug-in knows its parameters by its own ids, not by positions in the common list.
        copy.parameterID = info.id;
        own.push_back(copy);
        if (library.isSelk)
            addSelkValue(library, bare, copy);
    }

    const std::string fullName = typeOf(library) + "." + instanceName;
    for (const auto& [group, value] : groups)
        std::fprintf(stderr, kUnknownParameter, group.c_str(), value.c_str(), fullName.c_str());

    // The JSON-RPC path does not use own: addSelkValue has already filed the values under the
    // library's location, where selkInstantiatePlugin picks them up.
    if (library.isSelk) {
        if (!selkInstantiatePlugin(library.location, instanceName))
            std::fprintf(stderr, kInstantiateFailed, library.location.c_str(), instanceName.c_str());
        return;
    }
    // The factory gets the name with its type in front, as in the parameter names, and a null
    // pointer when there are no values.
    eslapi::CAInterface* made = library.factory->Instantiate(fullName.c_str(), static_cast<uint32_t>(own.size()),
                                                             own.empty() ? nullptr : own.data());
    if (made == nullptr) {
        std::fprintf(stderr, kInstantiateFailed, library.location.c_str(), instanceName.c_str());
        return;
    }
    // What the factory returns is a general interface object; the instance is obtained from it by
    // name, and null means that it offers none.
    auto* instance = static_cast<QTV::v0::PluginInstance*>(
        made->ObtainInterface(QTV::v0::PluginInstance::IFNAME(), 0, nullptr));
    if (instance == nullptr) {
        std::fprintf(stderr, kNoInstance, library.location.c_str(), 0u);
        std::fflush(stderr);
        return;
    }
    instances.push_back(instance);
}

void TracePluginManagerImpl::addSelkValue(PluginLibrary& library, const std::string& bare,
                                          const eslapi::VEXIParameterValue_t& value)
{
    std::vector<selk::r0master::InstantiationParameterValue>& entries = selkParameterValues_[library.location];
    entries.emplace_back();
    for (const selk::r0master::ResourceInfo& info : selkParameterInfos_[library.location]) {
        // Both sides are names without prefix. The matching description supplies the type by which
        // the text is converted.
        if (info.name != bare)
            continue;
        std::string text;
        if (!valueText(value, text))
            std::fprintf(stderr, kInvalidSelkValue, bare.c_str());
        if (selkCalls_ != nullptr)
            selkCalls_->setInstantiationParameter(entries.back(), text, info);
        break;
    }
}

void TracePluginManagerImpl::setSelkInstance(selk::r0master::SelkInstance* instance)
{
    selkInstance_ = instance;
    // Calls already in place are kept, so they are made at the first non-null instance. Passing
    // null leaves them there too, but collectSelkParameters then refuses to go on.
    if (instance != nullptr && selkCalls_ == nullptr)
        selkCalls_ = makeSelkPluginCalls(instance);
}

bool TracePluginManagerImpl::selkLoadPlugin(const std::string& location)
{
    if (selkCalls_ == nullptr)
        return false;
    std::vector<selk::r0master::InstanceInfo> created;
    if (selkCalls_->pluginLoad(location, created) != 0)
        return false;
    for (const selk::r0master::InstanceInfo& info : created) {
        bool supported = false;
        // A library may create instances of several kinds; those that support plugin_instantiate
        // are kept as factories, and a failed query counts as no support.
        if (selkCalls_->checkFunctionSupport(info.instId, kInstantiateFunction, supported) != 0 || !supported)
            continue;
        selkFactories_[location].push_back(info.instId);
        // The lookup creates the table entry even if no description follows. collectSelkParameters
        // takes its presence as the sign that the library is loaded and does not load it again.
        std::vector<selk::r0master::ResourceInfo>& infos = selkParameterInfos_[location];
        // The descriptions come from the first factory with a non-empty answer; later factories
        // are asked only while the table is still empty.
        if (infos.empty()) {
            std::vector<selk::r0master::ResourceInfo> answer;
            if (selkCalls_->getInstantiationParameterInfo(info.instId, answer) == 0)
                infos = std::move(answer);
        }
    }
    return true;
}

bool TracePluginManagerImpl::selkInstantiatePlugin(const std::string& location, const std::string& instanceName)
{
    auto factories = selkFactories_.find(location);
    // A location without factories has nothing to instantiate, which counts as success.
    if (factories == selkFactories_.end())
        return true;
    // One plug-in instance is made per factory, under the same name. The first failure ends the
    // loop, and what earlier factories made is not undone.
    for (uint64_t instId : factories->second) {
        bool success = false;
        if (selkCalls_ == nullptr ||
            selkCalls_->instantiate(instId, instanceName, selkParameterValues_[location], success) != 0 || !success)
            return false;
    }
    return true;
}

} // namespace kl
