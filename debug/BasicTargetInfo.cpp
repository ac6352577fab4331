/*
 * Collects a component type's texts and parameter list and builds from them the records its
 * queries return. The indexed add methods print a name and description per index and pass them to
 * the single-parameter ones, which all end in addParameter. Queries go through initialiseOnce
 * first, so the derived class has filled the list, and the plain ones then build their record on
 * first use and keep it. Prefixed arrays and core records are made anew on each call. Apart from
 * the prefixed arrays, returned pointers lead into this object and last only as long as it does.
 */
#include "debug/BasicTargetInfo.h"

#include "runtime/BuildVersion.h"
#include "runtime/services/TextConversions.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The formats come from the component's own code; only the index is printed into them.
std::string formatIndexed(const char* format, uint32_t index)
{
    // A null format gives an empty text, so an indexed family can go without descriptions.
    if (format == nullptr)
        return std::string();
    char buffer[eslapi::VEXI_TEXT_SIZE];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Cuts the result to VEXI_TEXT_SIZE - 1 characters; "P%u" with index 3 gives "P3".
    std::snprintf(buffer, sizeof buffer, format, index);
#pragma GCC diagnostic pop
    return buffer;
}

std::string hex64(int64_t value)
{
    // "0x", 16 digits and the terminator take 19 bytes. Negative values print as two's complement,
    // so -1 gives 0xffffffffffffffff.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%016" PRIx64, static_cast<uint64_t>(value));
    return buffer;
}

std::string quoted(const char* text)
{
    return kl::writeQuotedCString(text, false);
}

} // namespace

BasicTargetInfo::BasicTargetInfo() = default;

BasicTargetInfo::~BasicTargetInfo() = default;

// Null texts become empty because a std::string must not be assigned a null pointer. The category
// has no such check: the callers below pass literals.
void BasicTargetInfo::setInfo(const char* typeName, const char* description, const char* instancePath,
                              const char* category, bool executesSoftware)
{
    typeName_ = typeName != nullptr ? typeName : "";
    description_ = description != nullptr ? description : "";
    instancePath_ = instancePath != nullptr ? instancePath : "";
    category_ = category;
    executesSoftware_ = executesSoftware;
}

void BasicTargetInfo::setTypeInfo(const char* typeName, const char* description, const char* instancePath)
{
    setInfo(typeName, description, instancePath, "Peripheral", false);
}

void BasicTargetInfo::setClusterInfo(const char* typeName, const char* description, const char* instancePath)
{
    setInfo(typeName, description, instancePath, "Cluster", false);
}

// The only one of the three kinds that marks the target as executing software.
void BasicTargetInfo::setCoreInfo(const char* typeName, const char* description, const char* instancePath)
{
    setInfo(typeName, description, instancePath, "Core", true);
}

// The order of the calls matters: a parameter's position in the list becomes its id in the
// records.
void BasicTargetInfo::addParameter(const char* name, eslapi::VEXIParameterType_t type, const char* description,
                                   bool isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                                   const char* defaultString)
{
    parameters_.emplace_back(name, type, description, isRunTime ? 1 : 0, minValue, maxValue, defaultValue,
                             defaultString, nullptr);
}

void BasicTargetInfo::addIntParameter(const char* name, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                                      bool isRunTime, const char* description)
{
    addParameter(name, eslapi::VEXI_PARAM_INT, description, isRunTime, minValue, maxValue, defaultValue, "");
}

// The value is kept as an integer in the range 0 to 1, so the default is found in defaultValue and
// not in the default text.
void BasicTargetInfo::addBoolParameter(const char* name, bool defaultValue, bool isRunTime, const char* description)
{
    addParameter(name, eslapi::VEXI_PARAM_BOOL, description, isRunTime, 0, 1, defaultValue ? 1 : 0, "");
}

// Range and integer default stay 0 here; the default is carried by the text alone.
void BasicTargetInfo::addStringParameter(const char* name, const char* defaultString, bool isRunTime,
                                         const char* description)
{
    addParameter(name, eslapi::VEXI_PARAM_STRING, description, isRunTime, 0, 0, 0, defaultString);
}

void BasicTargetInfo::addIntParameters(uint32_t count, const char* nameFormat, int64_t minValue, int64_t maxValue,
                                       int64_t defaultValue, bool isRunTime, const char* descriptionFormat)
{
    // The formatted strings are temporaries that live until the call returns, so their pointers
    // must not be kept. A count of 3 with "P%u" adds P0, P1 and P2; a count of 0 adds nothing.
    for (uint32_t i = 0; i < count; ++i)
        addIntParameter(formatIndexed(nameFormat, i).c_str(), minValue, maxValue, defaultValue, isRunTime,
                        formatIndexed(descriptionFormat, i).c_str());
}

void BasicTargetInfo::addBoolParameters(uint32_t count, const char* nameFormat, bool defaultValue, bool isRunTime,
                                        const char* descriptionFormat)
{
    for (uint32_t i = 0; i < count; ++i)
        addBoolParameter(formatIndexed(nameFormat, i).c_str(), defaultValue, isRunTime,
                         formatIndexed(descriptionFormat, i).c_str());
}

void BasicTargetInfo::addStringParameters(uint32_t count, const char* nameFormat, const char* defaultString,
                                          bool isRunTime, const char* descriptionFormat)
{
    for (uint32_t i = 0; i < count; ++i)
        addStringParameter(formatIndexed(nameFormat, i).c_str(), defaultString, isRunTime,
                           formatIndexed(descriptionFormat, i).c_str());
}

void BasicTargetInfo::initialiseOnce()
{
    if (initialised_)
        return;
    // Set before the call, so a query made from within initialise does not start it again. Such a
    // query would see, and possibly cache, only the parameters added so far.
    initialised_ = true;
    initialise();
}

uint32_t BasicTargetInfo::getParameterCount()
{
    initialiseOnce();
    return static_cast<uint32_t>(parameters_.size());
}

const eslapi::VEXIParameterInfo_t* BasicTargetInfo::getParameterInfos()
{
    initialiseOnce();
    if (!parameterInfos_) {
        // The count is frozen together with the array, so the component records that use
        // cachedCount_ always match the array they point to.
        cachedCount_ = static_cast<uint32_t>(parameters_.size());
        // The extra record also means that a type without parameters gets a valid array with just
        // the closing record, not a null pointer.
        parameterInfos_ = std::make_unique<eslapi::VEXIParameterInfo_t[]>(cachedCount_ + 1);
        for (uint32_t i = 0; i < cachedCount_; ++i) {
            parameterInfos_[i] = parameters_[i].info();
            parameterInfos_[i].id = i;
        }
    }
    return parameterInfos_.get();
}

std::unique_ptr<eslapi::VEXIParameterInfo_t[]> BasicTargetInfo::getPrefixedParameterInfos(const std::string& prefix)
{
    initialiseOnce();
    const uint32_t count = static_cast<uint32_t>(parameters_.size());
    auto infos = std::make_unique<eslapi::VEXIParameterInfo_t[]>(count + 1);
    for (uint32_t i = 0; i < count; ++i) {
        infos[i] = parameters_[i].info();
        infos[i].id = i;
        // Only the name differs from the unprefixed record; the id stays the list position, so
        // both arrays number a parameter alike. Prefix "a." and name "b" give "a.b".
        eslapi::copyTextField(infos[i].name, (prefix + parameters_[i].info().name).c_str());
    }
    return infos;
}

// Counts the parameters as they are now and, being const, cannot run initialise itself, so callers
// must have called initialiseOnce before.
std::unique_ptr<eslapi::VEXITargetInfo_t> BasicTargetInfo::makeTargetInfo(const std::string& instanceName) const
{
    return std::make_unique<eslapi::VEXITargetInfo_t>(
        0, typeName_.c_str(), instanceName.c_str(), TOLVEX_RELEASE_VERSION_TEXT, description_.c_str(),
        category_.c_str(), static_cast<uint32_t>(parameters_.size()), executesSoftware_, 0, "", 0, "", false);
}

const eslapi::VEXITargetInfo_t* BasicTargetInfo::getTargetInfo()
{
    initialiseOnce();
    if (!targetInfo_)
        targetInfo_ = makeTargetInfo(instancePath_);
    return targetInfo_.get();
}

const kl::ComponentInfoRecord* BasicTargetInfo::getComponentInfo()
{
    initialiseOnce();
    if (!componentInfoFilled_) {
        componentInfo_.targetInfo = getTargetInfo();
        componentInfo_.parameterInfos = getParameterInfos();
        // Read after getParameterInfos, which sets cachedCount_ when it first builds the array.
        componentInfo_.parameterCount = cachedCount_;
        componentInfo_.instancePath = instancePath_;
        componentInfoFilled_ = true;
    }
    return &componentInfo_;
}

// Adds a new pair of records on each call, even for an n asked for before, so the two vectors grow
// with the number of calls.
const kl::ComponentInfoRecord* BasicTargetInfo::getCoreComponentInfo(uint32_t n)
{
    initialiseOnce();
    const std::string name = "cpu" + std::to_string(n);
    coreTargetInfos_.push_back(makeTargetInfo(name));
    auto record = std::make_unique<kl::ComponentInfoRecord>();
    // The vectors hold owning pointers, so the records themselves do not move when a vector grows,
    // and addresses returned earlier stay valid.
    record->targetInfo = coreTargetInfos_.back().get();
    record->parameterInfos = getParameterInfos();
    record->parameterCount = cachedCount_;
    record->instancePath = name;
    coreComponentInfos_.push_back(std::move(record));
    return coreComponentInfos_.back().get();
}

// Writes one PARAMETER block per list entry, in list order; an empty list gives an empty string.
std::string BasicTargetInfo::dumpParameters() const
{
    std::string out;
    for (const BasicVEXIParameter& parameter : parameters_) {
        const eslapi::VEXIParameterInfo_t& info = parameter.info();
        out += "PARAMETER {\n";
        out += "        name( " + quoted(info.name) + " ),\n";
        out += "        description( " + quoted(info.description) + " ),\n";
        // Types outside these cases get neither a type nor a default line, but their block is
        // still closed below.
        switch (static_cast<int32_t>(info.dataType)) {
        case -1:
        case 0:
        case 1:
            out += "        type( string ),\n";
            out += "        default( " + quoted(info.defaultString) + " )\n";
            break;
        case 2:
            out += "        type( bool ),\n";
            out += std::string("        default( ") + (info.defaultValue != 0 ? "true" : "false") + " )\n";
            break;
        case 3:
            // A default of 4 is written as 0x0000000000000004; the limits use the same fixed
            // width.
            out += "        type( uint64_t ),\n";
            out += "        default( " + hex64(info.defaultValue) + " )," + "    min( " + hex64(info.minValue) + ")," +
                   "    max( " + hex64(info.maxValue) + ")\n";
            break;
        default: break;
        }
        // The closing line needs the name in identifier form, while the name line above keeps its
        // original spelling in quotes.
        out += "        } " + kl::makeIdentifier(info.name) + ";\n";
    }
    return out;
}
