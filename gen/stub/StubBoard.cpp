/*
 * Builds a board from one top component and one core, and gives debuggers access to both. The
 * factory describes the two from static tables and instantiates the top, which creates the core
 * and binds its reset and debug map behaviours to its control port. The top's debug target keeps
 * its own text copy of the parameter values, taken at construction. The factory's description and
 * the target's answers share one parameter table, so they can't disagree.
 */
#include "gen/stub/StubBoard.h"

#include "debug/VEXIAllUnsupported.h"
#include "gen/stub/StubCore.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/services/TypedParameterValue.h"

#include <systemc>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace stubboard {

// The header's extern declarations give these constants external linkage; const alone would keep
// them local to this source.
const char* const kFaultParameter = "fault";
const char* const kFaultMessage = "stub board test fault";

namespace {

using eslapi::VEXIParameterInfo_t;

// Parameters of the top: one of each type, set at initialization or while running.
const VEXIParameterInfo_t kTopParameters[] = {
    {0, kFaultParameter, eslapi::VEXI_PARAM_STRING,
     "Test fault at the first reset: none, sc_error, throw or throw_other", 0, 0, 0, 0, "none"},
    {1, "counter_width", eslapi::VEXI_PARAM_INT, "Width of the board counter in bits", 0, 1, 64, 16, ""},
    {2, "secure", eslapi::VEXI_PARAM_BOOL, "Start in the secure state", 0, 0, 1, 1, ""},
    {3, "banner_text", eslapi::VEXI_PARAM_STRING, "Text shown by the board's console", 1, 0, 0, 0, "stub"},
    {4, "poll_interval", eslapi::VEXI_PARAM_INT, "Ticks between two polls of the board's inputs", 1, 0, 1000000, 16,
     ""},
    {5, "trace_enabled", eslapi::VEXI_PARAM_BOOL, "Trace the board's activity", 1, 0, 1, 0, ""},
};
// Follows the table's length. A new row needs an id equal to its position, because findById uses
// the id as an index.
const uint32_t kTopParameterCount = sizeof kTopParameters / sizeof kTopParameters[0];

const eslapi::VEXITargetInfo_t kTopInfo{0,  "StubBoard", "", "1.0", "Stand-in board", "System", 0, false, 0,
                                        "", 0,           "", false};

// The top's debug interface: its run-time parameter values, read and written by id.
class TopTarget : public VEXIAllUnsupported {
public:
    explicit TopTarget(const kl::Params& params)
    {
        // Every id gets a text here, given or default, so later reads of values_ find an entry.
        // With nothing given, poll_interval is stored as "16" and banner_text as "stub".
        for (const VEXIParameterInfo_t& info : kTopParameters) {
            std::string text;
            if (!params.getText(info.name, text))
                text =
                    info.dataType == eslapi::VEXI_PARAM_STRING ? info.defaultString : std::to_string(info.defaultValue);
            values_[info.id] = text;
        }
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return ifName != nullptr && std::strcmp(ifName, eslapi::VEXI::IFNAME()) == 0 ? this : nullptr;
    }
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info) override
    {
        if (info == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        *info = kTopInfo;
        // Taken from the table on each call, so a new row needs no change to kTopInfo.
        info->numberOfParameters = kTopParameterCount;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                           VEXIParameterInfo_t* out) override
    {
        if (actual == nullptr || out == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        *actual = 0;
        // Serves the table in pages: start 4 with desired 10 gives ids 4 and 5 and an actual of 2.
        // A start past the end is still OK, with an actual of 0.
        for (uint32_t i = start; i < kTopParameterCount && *actual < desired; ++i)
            out[(*actual)++] = kTopParameters[i];
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char* name, VEXIParameterInfo_t* out) override
    {
        // A null name must not reach findByName, whose strcmp needs a string.
        const VEXIParameterInfo_t* info = name != nullptr ? findByName(name) : nullptr;
        if (info == nullptr || out == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        *out = *info;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actual,
                                                eslapi::VEXIParameterValue_t* out) override
    {
        if (actual == nullptr || out == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        *actual = 0;
        // The caller fills in each parameterID beforehand. An unknown id ends the call, and actual
        // then counts the entries already written: ids 1 and 9 give one value and IllegalArgument.
        for (uint32_t i = 0; i < count; ++i) {
            const VEXIParameterInfo_t* info = findById(out[i].parameterID);
            if (info == nullptr)
                return eslapi::VEXI_STATUS_IllegalArgument;
            kl::TypedParameterValue value;
            value.dataType = info->dataType;
            value.setFromText(values_[info->id]);
            value.parameterID = info->id;
            // Copies only the plain VEXIParameterValue_t part of the typed helper.
            out[i] = value;
            ++*actual;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* in,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override
    {
        if (in == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        // Entries take effect one by one, so those before a refused one stay set: with ids 3 and
        // 1, banner_text changes and then counter_width is refused, as it is not a run-time
        // parameter.
        for (uint32_t i = 0; i < count; ++i) {
            const VEXIParameterInfo_t* info = findById(in[i].parameterID);
            if (info == nullptr || info->isRunTime == 0) {
                if (error != nullptr)
                    std::snprintf(error->message, sizeof error->message, "%s", "not a run-time parameter");
                return eslapi::VEXI_STATUS_IllegalArgument;
            }
            kl::TypedParameterValue value;
            // Fills the base part of the helper from the caller's plain value, which makes its
            // toText usable on it.
            static_cast<eslapi::VEXIParameterValue_t&>(value) = in[i];
            std::string text;
            value.toText(text);
            values_[info->id] = text;
        }
        return eslapi::VEXI_STATUS_OK;
    }

private:
    static const VEXIParameterInfo_t* findById(uint32_t id)
    {
        return id < kTopParameterCount ? &kTopParameters[id] : nullptr;
    }
    static const VEXIParameterInfo_t* findByName(const char* name)
    {
        for (const VEXIParameterInfo_t& info : kTopParameters)
            if (std::strcmp(info.name, name) == 0)
                return &info;
        return nullptr;
    }

    std::map<uint32_t, std::string> values_;
};

// The top component: its control port, its parameters and the core.
class StubTop : public kl::ComponentWithPorts {
public:
    // target_ and fault_ each take what they need from params here; the top keeps no reference to
    // it.
    StubTop(const std::string& name, kl::SimulationContext* context, const kl::Params& params)
        : ComponentWithPorts(name), target_(params), core_(std::make_unique<StubCore>("cpu0", context))
    {
        if (!params.getText(kFaultParameter, fault_))
            fault_ = "none";
        kl::bindMemberBehaviour<&StubTop::reset>(control.reset, this);
        kl::bindMemberBehaviour<&StubTop::populateVEXIMap>(control.populateVEXIMap, this);
        publishPeerPort("$control", &control);
    }

    void reset(int)
    {
        if (resetDone_)
            return;
        // Set before the fault is raised, so that a reset after a throw returns at once instead of
        // failing again.
        resetDone_ = true;
        // Any text other than the three tested here, "none" included, resets without a fault. The
        // thrown int is no std::exception, so only a handler for int or for everything catches it.
        if (fault_ == "sc_error")
            SC_REPORT_ERROR("/Tolvex/StubBoard", kFaultMessage);
        else if (fault_ == "throw")
            throw std::runtime_error(kFaultMessage);
        else if (fault_ == "throw_other")
            throw 1;
    }
    void populateVEXIMap(std::map<std::string, eslapi::CAInterface*>& map, const std::string& prefix)
    {
        // With prefix "sys." and a top named "board" the keys are "sys.board" and
        // "sys.board.cpp0". The map gets plain pointers to objects the top owns, so they must not
        // be used after the top is destroyed.
        map[prefix + getName()] = &target_;
        map[prefix + getName() + ".cpu0"] = static_cast<eslapi::VEXI*>(core_.get());
    }

    kl::KLControlProtocol control;

private:
    TopTarget target_;
    std::unique_ptr<StubCore> core_;
    std::string fault_;
    bool resetDone_ = false;
};

// Describes the top under the empty path and the core under "cpu0", the same name the top gives
// the core it creates.
class StubFactory : public kl::BasicComponentFactory {
public:
    StubFactory() : core_(StubCore::targetInfo("cpu0"))
    {
        addComponentInfo({&kTopInfo, kTopParameterCount, kTopParameters, ""}, "");
        // Passes the address of core_, a member, so the core's description lives as long as the
        // factory.
        addComponentInfo({&core_, 0, nullptr, "cpu0"}, "cpu0");
    }
    // Requires a factory made with new, as StubBoard_GetFactory does; the pointer is dead after
    // this call.
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext* context,
                                   const kl::Params& params) override
    {
        return new StubTop(name, context, params);
    }

private:
    eslapi::VEXITargetInfo_t core_;
};

} // namespace

// Each call makes a new factory, which the caller ends with release().
kl::ComponentFactory* StubBoard_GetFactory()
{
    return new StubFactory;
}

} // namespace stubboard
