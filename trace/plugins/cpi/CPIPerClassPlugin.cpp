#include "trace/plugins/cpi/CPIPerClassPlugin.h"

#include "trace/plugins/CPIPerClassParameters.h"
#include "trace/plugins/cpi/CPIPerClassParser.h"

#include <cstring>
#include <iostream>

namespace CPIPerClass {

namespace {

const char kPluginName[] = "CPIPerClassPlugin";

// The plug-in's text parameter: a value record's text is not guaranteed to be terminated.
std::string textOf(const eslapi::VEXIParameterValue_t& value)
{
    return std::string(value.stringValue, strnlen(value.stringValue, sizeof(value.stringValue)));
}

} // namespace

namespace {

// The instruction set of each code type a core passes; code type 2 (Corvane byte code) has none.
constexpr int kSetOfCodeType[] = {Utils::Y32, Utils::Quirl, Utils::InvalidInstructSet, Utils::QLXR, Utils::Y64};
constexpr int32_t kCorvaneCodeType = 2;

} // namespace

double HandlerImplementation::ComputeCpi(uint32_t opcode, int32_t codeType)
{
    if (codeType < 0 || codeType > 4)
        return unknownCodeType();
    if (codeType == kCorvaneCodeType)
        return corvaneCode();
    const auto set = static_cast<EnumInstructSet>(kSetOfCodeType[codeType]);
    const uint32_t revision = profile_.tables[set].revision();
    const Recent& recent = recent_[slotOf(opcode, set)];
    if (recent.opcode == opcode && recent.set == set && recent.revision == revision && revision != 0)
        return recent.cpi;
    return lookUp(opcode, set, revision);
}

double HandlerImplementation::lookUp(uint32_t opcode, EnumInstructSet set, uint32_t revision)
{
    const double cpi = profile_.computeCpi(opcode, set);
    if (revision != 0)
        recent_[slotOf(opcode, set)] = {opcode, set, revision, cpi};
    return cpi;
}

double HandlerImplementation::unknownCodeType()
{
    std::cerr << "Unknown code type passed to ComputeCpi" << std::endl;
    return 0.0;
}

double HandlerImplementation::corvaneCode()
{
    std::cerr << "CPIPerClas plugin doesn't support Corvane Code" << std::endl;
    return 0.0;
}

bool PluginImplementation::loadCpiFile(const char* path)
{
    CPIPerClassParser parser;
    if (parser.LoadFile(path != nullptr ? path : "") != 0)
        return false;
    return profileSet_.resolve(parser.definitions);
}

kl::CpiPluginHandlerInterface* PluginImplementation::createHandler(const char* instanceName, const char* typeName)
{
    const std::string instance = instanceName != nullptr ? instanceName : "";
    const std::string type = typeName != nullptr ? typeName : "";
    std::cout << kPluginName << ": Requested Core Perfomance Profile for Instance:\"" << instance << "\" of Type:\""
              << type << "\"" << std::endl;
    std::string mapped;
    if (profileSet_.matchCpuMapping(instance, mapped))
        return new HandlerImplementation(profileSet_.profileFor(mapped));
    return new HandlerImplementation(profileSet_.profileFor(type));
}

void PluginImplementation::releaseHandler(kl::CpiPluginHandlerInterface* handler)
{
    delete handler;
}

} // namespace CPIPerClass

CPIPerClassPlugin::CPIPerClassPlugin(uint32_t count, const eslapi::VEXIParameterValue_t* values)
    : kl::FactoryPlugin<CPIPluginInterface>(CPIPerClass::kPluginName)
{
    const eslapi::VEXIParameterValue_t* file = nullptr;
    for (uint32_t i = 0; i < count && values != nullptr && file == nullptr; ++i)
        if (values[i].parameterID == 0)
            file = &values[i];
    if (file == nullptr) {
        say("constructed - The CPI file load has been deferred");
        return;
    }
    CPIPerClassParser parser;
    if (parser.LoadFile(CPIPerClass::textOf(*file)) != 0)
        return;
    loaded_ = profileSet_.resolve(parser.definitions);
    say(loaded_ ? "constructed - CPI file loaded correctly" : "constructed - Original CPI file had errors unfortunately");
}

CPIPerClassPlugin::~CPIPerClassPlugin()
{
    say("destructed");
}

void CPIPerClassPlugin::say(const char* text) const
{
    std::cout << CPIPerClass::kPluginName << ": " << text << std::endl;
}

CPIPluginInterface* CPIPerClassPlugin::create()
{
    if (!loaded_) {
        say("create() returned a null interface");
        return nullptr;
    }
    say("create() returns a interface");
    return new CPIPerClass::PluginImplementation(profileSet_);
}

void CPIPerClassPlugin::initParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos)
{
    infos.assign(CPIPerClass::parameterInfos, CPIPerClass::parameterInfos + CPIPerClass::kParameterCount);
}

eslapi::CAInterface* CPIPerClassPlugin::instantiate(const char*, uint32_t count,
                                                   const eslapi::VEXIParameterValue_t* values)
{
    return new CPIPerClassPlugin(count, values);
}

eslapi::CAInterface* CPIPerClassGetCAInterface()
{
    static kl::GenericPluginFactory<CPIPerClassPlugin> factory;
    return &factory;
}
