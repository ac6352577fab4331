#pragma once

#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "debug/VEXIAllUnsupported.h"
#include "runtime/services/TypedParameterValue.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// A board whose components have parameters, and a debug interface that serves a
// parameter table: what the parameter tests of the engine and the subsystem drive.
namespace paramtest {

// Serves its descriptions and live values; counts the writes it was asked for.
class ParamTarget : public VEXIAllUnsupported {
public:
    ParamTarget(std::string instanceName, std::vector<eslapi::VEXIParameterInfo_t> infos)
        : instanceName_(std::move(instanceName)), infos_(std::move(infos))
    {
        for (const auto& info : infos_)
            values[info.id] = info.dataType == eslapi::VEXI_PARAM_STRING ? std::string(info.defaultString)
                                                                         : std::to_string(info.defaultValue);
    }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(ifName, eslapi::VEXI::IFNAME()) == 0 ? this : nullptr;
    }
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info) override
    {
        *info = eslapi::VEXITargetInfo_t();
        eslapi::copyTextField(info->instanceName, instanceName_.c_str());
        info->numberOfParameters = static_cast<uint32_t>(infos_.size());
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                           eslapi::VEXIParameterInfo_t* out) override
    {
        *actual = 0;
        for (uint32_t i = start; i < infos_.size() && *actual < desired; ++i)
            out[(*actual)++] = infos_[i];
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* out) override
    {
        for (const auto& info : infos_)
            if (std::strcmp(info.name, name) == 0) {
                *out = info;
                return eslapi::VEXI_STATUS_OK;
            }
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actual,
                                                eslapi::VEXIParameterValue_t* out) override
    {
        *actual = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const eslapi::VEXIParameterInfo_t* info = find(out[i].parameterID);
            if (info == nullptr)
                return eslapi::VEXI_STATUS_IllegalArgument;
            kl::TypedParameterValue value;
            value.dataType = info->dataType;
            value.setFromText(values[info->id]);
            value.parameterID = info->id;
            out[i] = value;
            ++*actual;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* in,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override
    {
        ++writes;
        for (uint32_t i = 0; i < count; ++i) {
            if (refuseWrites) {
                std::snprintf(error->message, sizeof error->message, "%s", "target says no");
                return eslapi::VEXI_STATUS_IllegalArgument;
            }
            std::string text;
            kl::TypedParameterValue value;
            static_cast<eslapi::VEXIParameterValue_t&>(value) = in[i];
            value.toText(text);
            values[in[i].parameterID] = text;
        }
        return eslapi::VEXI_STATUS_OK;
    }

    std::map<uint32_t, std::string> values;
    int writes = 0;
    bool refuseWrites = false;

private:
    const eslapi::VEXIParameterInfo_t* find(uint32_t id) const
    {
        for (const auto& info : infos_)
            if (info.id == id)
                return &info;
        return nullptr;
    }

    std::string instanceName_;
    std::vector<eslapi::VEXIParameterInfo_t> infos_;
};

// Parameters of the top ("" path) and of its child "cpu".
inline std::vector<eslapi::VEXIParameterInfo_t>& topParams()
{
    using eslapi::VEXIParameterInfo_t;
    static auto* table = new std::vector<VEXIParameterInfo_t>{
        {0, "greeting", eslapi::VEXI_PARAM_STRING, "A text", 0, 0, 0, 0, "hello"},
        {1, "count", eslapi::VEXI_PARAM_INT, "A number", 0, 0, 100, 7, ""},
        {2, "verbose", eslapi::VEXI_PARAM_BOOL, "A switch", 1, 0, 1, 1, ""},
        {3, "secret", eslapi::VEXI_PARAM_STRING, "null", 0, 0, 0, 0, "s"},
        {4, "broken", eslapi::VEXI_PARAM_INVALID, "No type", 0, 0, 0, 0, ""},
    };
    return *table;
}

inline std::vector<eslapi::VEXIParameterInfo_t>& cpuParams()
{
    static auto* table = new std::vector<eslapi::VEXIParameterInfo_t>{
        {0, "clock", eslapi::VEXI_PARAM_INT, "Core clock", 1, 1, 1000, 100, ""},
        {1, "model", eslapi::VEXI_PARAM_STRING, "Core model", 0, 0, 0, 0, "m0"},
    };
    return *table;
}

inline ParamTarget& topTarget()
{
    static auto* target = new ParamTarget("", topParams());
    return *target;
}

inline ParamTarget& cpuTarget()
{
    static auto* target = new ParamTarget("", cpuParams());
    return *target;
}

// The top enters its own and the core's parameter targets in the debug-interface map.
class ParamTop : public kl::ComponentWithPorts {
public:
    explicit ParamTop(const std::string& name) : ComponentWithPorts(name)
    {
        kl::bindMemberBehaviour<&ParamTop::populate>(control.populateVEXIMap, this);
        publishPeerPort("$control", &control);
    }
    void populate(std::map<std::string, eslapi::CAInterface*>& map, const std::string& prefix)
    {
        map[prefix + getName()] = &topTarget();
        map[prefix + getName() + ".cpu"] = &cpuTarget();
    }
    kl::KLControlProtocol control;
};

class ParamFactory : public kl::BasicComponentFactory {
public:
    ParamFactory()
    {
        addComponentInfo({&top_, static_cast<uint32_t>(topParams().size()), topParams().data(), ""}, "");
        addComponentInfo({&cpu_, static_cast<uint32_t>(cpuParams().size()), cpuParams().data(), "cpu"}, "cpu");
    }
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext*, const kl::Params&) override
    {
        return new ParamTop(name);
    }

private:
    eslapi::VEXITargetInfo_t top_{0, "Top", "", "1.0", "", "System", 0, false, 0, "", 0, "", false};
    eslapi::VEXITargetInfo_t cpu_{0, "Core", "", "1.0", "", "Core", 0, true, 0, "", 0, "", false};
};

// Boards live until the process ends, like the board of the program.
inline scx::ExportedVirtualSubsystem* keep(scx::ExportedVirtualSubsystem* board)
{
    static auto* boards = new std::vector<scx::ExportedVirtualSubsystem*>;
    boards->push_back(board);
    return board;
}

// The engine with one parameter board named name; not yet instantiated.
inline scx::ExportedVirtualSubsystem* makeBoard(const std::string& name = "board")
{
    enginetest::makeEngine();
    return keep(new scx::ExportedVirtualSubsystem(name, new ParamFactory));
}

// Instantiated and reset: run-time parameters now go to the targets.
inline void bringUp(scx::ExportedVirtualSubsystem* board)
{
    board->instantiate();
    board->populateVexiMap();
    board->reset();
}

} // namespace paramtest
