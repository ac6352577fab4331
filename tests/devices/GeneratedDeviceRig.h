#pragma once

// A generated device built by its factory, driven through its "$control" port (whose message behaviour
// records every message) and reached by a bus master in front of its own bus port; its debug object
// gives register access by name as a debugger has it.

#include "tests/devices/DeviceBench.h"

#include "gen/GeneratedComponent.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace devbench {

template <class Component>
class GeneratedDeviceRig {
public:
    // The device is created as "<board>.<unit>:<name>", so its messages begin with "<unit>.<name>".
    GeneratedDeviceRig(kl::ComponentFactory* factory, const kl::Params& params, const char* busPort,
                       uint64_t windowSize, kl::SimulationContext* context = nullptr,
                       const char* instanceName = "board.css:dev")
    {
        device.reset(static_cast<Component*>(factory->instantiate(instanceName, context, params)));
        factory->release();
        kl::bindMemberBehaviour<&GeneratedDeviceRig::onMessage>(control.message, this);
        control.connect(device->findPort("$control"));
        bus = std::make_unique<BusBench>(device->findPort(busPort), windowSize);
    }
    ~GeneratedDeviceRig()
    {
        bus.reset();
        device->releaseDebug();
        control.kl::Port::disconnect(device->findPort("$control"));
    }

    // init releases the messages held back since construction.
    void init() { control.init(); }
    void reset(int level = 0) { control.reset(level); }
    // Messages since the last call, each as "<level> <text>".
    std::vector<std::string> takeMessages()
    {
        std::vector<std::string> taken;
        taken.swap(messages);
        return taken;
    }

    // Debugger register access by name through the device's debug object; false unless it succeeds.
    bool debugRead(const char* name, uint32_t& value, bool doSideEffects = true)
    {
        eslapi::VEXIRegValue_t record{};
        if (!find(name, record.regNumber))
            return false;
        uint32_t done = 0;
        const bool ok =
            debugObject().VEXIRegRead(1, &record, &done, doSideEffects) == eslapi::VEXI_STATUS_OK && done == 1;
        std::memcpy(&value, record.bytes, sizeof(value));
        return ok;
    }
    bool debugWrite(const char* name, uint32_t value)
    {
        eslapi::VEXIRegValue_t record{};
        if (!find(name, record.regNumber))
            return false;
        std::memcpy(record.bytes, &value, sizeof(value));
        uint32_t done = 0;
        return debugObject().VEXIRegWrite(1, &record, &done, true) == eslapi::VEXI_STATUS_OK && done == 1;
    }
    // The names of the debug register table, in order.
    std::vector<std::string> debugRegisterNames()
    {
        std::vector<std::string> names;
        for (const kl::VEXIRegisterEntry& entry : debugObject().registerTable())
            names.emplace_back(entry.name);
        return names;
    }

    std::unique_ptr<Component> device;
    kl::KLControlProtocol control;
    std::unique_ptr<BusBench> bus;
    std::vector<std::string> messages;

private:
    void onMessage(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }

    kl::VEXIBase& debugObject()
    {
        device->registerDebug();
        return *device->debugObject();
    }
    bool find(const char* name, uint32_t& index)
    {
        const std::vector<kl::VEXIRegisterEntry>& table = debugObject().registerTable();
        for (uint32_t i = 0; i < table.size(); ++i)
            if (std::strcmp(table[i].name, name) == 0) {
                index = i;
                return true;
            }
        ADD_FAILURE() << "no debug register " << name;
        return false;
    }
};

} // namespace devbench
