#pragma once

// A board of two components for the library's broker: a top with three parameters (a text, a
// number, and one whose description is "null") and a child "sub" with one number. What the model
// was configured with is kept for the test, and instantiate can be made to fail.
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIRecords.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace toyboard {

enum class Failure { None, StdException, OtherException };

// What the last model saw; shared by the tests and the factory.
struct Record {
    std::mutex mutex;
    std::vector<kl::Params> configured;
    Failure failure = Failure::None;
};

inline Record& record()
{
    static Record r;
    return r;
}

class ToyTop : public kl::Component {
public:
    ToyTop(const std::string& instanceName, kl::SimulationContext* context)
        : kl::Component(instanceName, context), instanceName_(instanceName)
    {
        kl::bindMemberBehaviour<&ToyTop::configure>(controlPort().configure, this);
        kl::bindMemberBehaviour<&ToyTop::populate>(controlPort().populateVEXIMap, this);
    }

private:
    void configure(const kl::Params& params)
    {
        std::lock_guard<std::mutex> guard(record().mutex);
        record().configured.push_back(params);
    }
    void populate(kl::CAInterfaceMap& map, const std::string& prefix)
    {
        map[prefix + instanceName_] = &top_;
        map[prefix + instanceName_ + ".sub"] = &sub_;
    }

    std::string instanceName_;
    VEXIAllUnsupported top_;
    VEXIAllUnsupported sub_;
};

class ToyFactory : public kl::BasicComponentFactory {
public:
    ToyFactory()
    {
        using eslapi::VEXIParameterInfo_t;
        topParameters_ = {
            VEXIParameterInfo_t(0, "s", eslapi::VEXI_PARAM_STRING, "a text", 0, 0, 0, 0, "default text"),
            VEXIParameterInfo_t(1, "n", eslapi::VEXI_PARAM_INT, "a number", 0, 0, 100, 5, ""),
            VEXIParameterInfo_t(2, "hidden", eslapi::VEXI_PARAM_INT, "null", 0, 0, 100, 42, ""),
        };
        subParameters_ = {VEXIParameterInfo_t(0, "m", eslapi::VEXI_PARAM_INT, "a child's number", 0, 0, 100, 7, "")};
        eslapi::copyTextField(topInfo_.targetName, "ToyTop");
        eslapi::copyTextField(topInfo_.componentType, "System");
        eslapi::copyTextField(subInfo_.targetName, "ToySub");
        eslapi::copyTextField(subInfo_.componentType, "Peripheral");
        addComponentInfo(kl::ComponentInfoRecord(&topInfo_, 3, topParameters_.data(), ""), "");
        addComponentInfo(kl::ComponentInfoRecord(&subInfo_, 1, subParameters_.data(), "sub"), "sub");
    }

    void release() override { delete this; }

    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params&) override
    {
        switch (record().failure) {
        case Failure::StdException: throw std::runtime_error("the toy refuses");
        case Failure::OtherException: throw 42;
        case Failure::None: break;
        }
        return new ToyTop(instanceName, context);
    }

private:
    std::vector<eslapi::VEXIParameterInfo_t> topParameters_;
    std::vector<eslapi::VEXIParameterInfo_t> subParameters_;
    eslapi::VEXITargetInfo_t topInfo_;
    eslapi::VEXITargetInfo_t subInfo_;
};

} // namespace toyboard
