#pragma once

#include "gen/GeneratedPorts.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"

#include <string>

// The visualisation's heartbeat: its `gui_callback` port and parameters. No poll thread is started
// yet, so `gui_callback` is never called.
class GUIPoll : public kl::ComponentWithPorts {
public:
    GUIPoll(const std::string& instanceName, const kl::Params& params);
    ~GUIPoll() override;
    std::string getTypeName() const override;

private:
    kl::KLControlProtocol control_;
    IoT_Halvane_48_NMS::GUIPollCallback_1F gui_callback_;
};

kl::ComponentFactory* GUIPoll_GetFactory();
