#pragma once

#include "bus/BusProtocol.h"
#include "bus/BusSlaveControl.h"
#include "bus/PVBusMapperControl.h"
#include "bus/PortObjectDVMNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kl {
class Component;
class ComponentBase;
class SimulationContext;
} // namespace kl

namespace pv {

class BusSlave;

// A peripheral's slave port that owns the bus slave behind it (and, on request, a mapper that lets the
// peripheral redirect pages); the slave's device regions call back into the peripheral with the port's index.
class pvbusslave_t : public Bus {
public:
    // Implemented by the owner; every call carries the port index it gave.
    class device_if {
    public:
        virtual ~device_if() = default;
        virtual Tx_Result read(int portIndex, ReadTransaction transaction) = 0;
        virtual Tx_Result write(int portIndex, WriteTransaction transaction) = 0;
        virtual Tx_Result debugRead(int portIndex, ReadTransaction transaction) = 0;
        virtual Tx_Result debugWrite(int portIndex, WriteTransaction transaction) = 0;
        // The downstream port a page goes to; `flag` is always 0 from the default `remap`.
        virtual uint32_t remapPage(int portIndex, uint64_t context, uint64_t pageBase, uint8_t flag) = 0;
        virtual uint32_t remap(int portIndex, RemapRequest& request)
        {
            return remapPage(portIndex, request.contextWord, request.pageBase, 0);
        }
    };

    pvbusslave_t();
    ~pvbusslave_t() override;
    pvbusslave_t(const pvbusslave_t&) = delete;
    pvbusslave_t& operator=(const pvbusslave_t&) = delete;

    // Builds the slave "<name>[<portIndex>]" (a child of `parent` when given) and, with `wantRouter`, the mapper
    // "<name>[<portIndex>]_router" in front of it; `config` is handed to the slave's configure when given.
    void createSubComponents(kl::SimulationContext* context, int portIndex, const std::string& name, uint64_t size,
                             device_if* deviceInterface, kl::Component* parent, bool wantRouter,
                             slave_config_t* config);

    // With a handler, first makes the DVM node and binds the port's downstream DVM discovery to it.
    void createSubComponentsWithDVM(kl::SimulationContext* context, int portIndex, const std::string& name,
                                    uint64_t size, device_if* deviceInterface, kl::Component* parent, bool wantRouter,
                                    slave_config_t* config, dvm_if* dvmInterface);
    // One line per DVM node this port can send to; nothing without a DVM node.
    void printDVMRoutes();

    // The extra port behind mapper port n + 1, made and connected on the first request.
    Bus* downstreamPort(uint32_t n);

    Device device;
    BusSlaveControl control;
    PVBusMapperControl mapperControl;

    int portIndex() const { return portIndex_; }
    device_if* deviceInterface() const { return deviceInterface_; }
    // The inner components, whoever owns them; null before createSubComponents or without a router.
    BusSlave* busSlave() const { return slaveComponent_; }
    kl::ComponentBase* router() const { return routerComponent_; }
    dvm_if* dvmInterface() const { return dvmInterface_; }
    PortObjectDVMNode* dvmNode() const { return dvmNode_.get(); }

private:
    void unbindDeviceInterface();

    std::unique_ptr<kl::ComponentBase> ownedRouter_;
    std::unique_ptr<BusSlave> ownedSlave_;
    std::map<uint32_t, std::unique_ptr<Bus>> extraPorts_;
    int portIndex_ = 0;
    device_if* deviceInterface_ = nullptr;
    dvm_if* dvmInterface_ = nullptr;
    std::unique_ptr<PortObjectDVMNode> dvmNode_;
    BusSlave* slaveComponent_ = nullptr;
    kl::ComponentBase* routerComponent_ = nullptr;
};

} // namespace pv
