// Init and teardown of the flash, the keyboard/mouse interface and the PS/2 devices: init reaches the
// children before the component's own step; at teardown a component's own ports and child control ports
// are gone before its children, the children go first to last, and nothing outside stays linked to a
// port of the deleted tree.
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedFactory.h"
#include "runtime/core/DirectedConnectorBase.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/PeerConnectorBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

// Links of every connector of a port to connectors not in `ignored` (compared as complete objects).
size_t linksOf(const kl::Port& port, const std::set<const void*>& ignored = {})
{
    size_t links = 0;
    auto count = [&](const auto& others) {
        for (const auto* other : others)
            links += ignored.count(dynamic_cast<const void*>(other)) == 0 ? 1 : 0;
    };
    for (const kl::Port::Behaviour& behaviour : port.behaviours()) {
        if (auto* directed = dynamic_cast<kl::DirectedConnectorBase*>(behaviour.connector)) {
            count(directed->connectedTo());
            count(directed->connectedFrom());
        } else if (auto* peer = dynamic_cast<kl::PeerConnectorBase*>(behaviour.connector)) {
            count(peer->peers());
        }
    }
    return links;
}

struct Log {
    // "<child name> <links left into its ports>" per deleted stand-in, in deletion order; links between
    // stand-ins (siblings the parent joined) do not count.
    std::vector<std::string> deleted;
    std::set<const void*> standInConnectors;
    // Init calls, slave set-up and messages, in order.
    std::vector<std::string> events;
};

// A child with the ports its real type publishes, recording at deletion how many links into them are left.
class PortedChild : public kl::ComponentWithPorts {
public:
    PortedChild(const std::string& instanceName, const std::string& type, Log& log)
        : kl::ComponentWithPorts(instanceName.substr(instanceName.rfind(':') + 1)), log_(log)
    {
        auto control = std::make_unique<kl::KLControlProtocol>();
        kl::bindMemberBehaviour<&PortedChild::onInit>(control->init, this);
        add("$control", std::move(control));
        if (type == "ClockTimer") {
            add("clk_in", std::make_unique<G::ClockSignal_1F>());
            add("timer_callback", std::make_unique<G::TimerCallback_1F>());
            add("timer_control", std::make_unique<G::TimerControl_1F>());
        } else if (type == "ClockDivider") {
            add("clk_in", std::make_unique<G::ClockSignal_1F>());
            add("clk_out", std::make_unique<G::ClockSignal_1F>());
            add("rate", std::make_unique<G::ClockRateControl_1F>());
        } else if (type == "PVBusSlave") {
            add("pvbus_s", std::make_unique<G::PVBus_1F>());
            auto slaveControl = std::make_unique<G::PVBusSlaveControl_1F>();
            kl::bindMemberBehaviour<&PortedChild::onFillPattern>(slaveControl->setFillPattern, this);
            kl::bindMemberBehaviour<&PortedChild::onSetAccess>(slaveControl->setAccess, this);
            add("control", std::move(slaveControl));
            add("device", std::make_unique<G::PVDevice_1F>());
        } else if (type == "PVBusMapper") {
            add("pvbus_s", std::make_unique<G::PVBus_1F>());
            add("control", std::make_unique<G::PVBusMapperControl_1F>());
            for (int i = 0; i < 2; ++i)
                add("pvbus_m", std::make_unique<G::PVBus_1F>(), i);
        }
    }
    ~PortedChild() override { log_.deleted.push_back(getName() + " " + std::to_string(links())); }

    size_t links() const
    {
        size_t links = 0;
        for (const auto& port : ports_)
            links += linksOf(*port, log_.standInConnectors);
        return links;
    }

private:
    void onInit() { log_.events.push_back("init " + getName()); }
    void onFillPattern(uint32_t, uint32_t) { log_.events.push_back("fill " + getName()); }
    void onSetAccess(uint64_t, uint64_t, pv::accessType, pv::accessMode) {}

    void add(const char* name, std::unique_ptr<kl::Port> port, int index = -1)
    {
        for (const kl::Port::Behaviour& behaviour : port->behaviours())
            log_.standInConnectors.insert(dynamic_cast<const void*>(behaviour.connector));
        if (index < 0)
            publishPeerPort(name, port.get());
        else
            publishPeerPort(name, port.get(), static_cast<unsigned>(index));
        ports_.push_back(std::move(port));
    }

    Log& log_;
    std::vector<std::unique_ptr<kl::Port>> ports_;
};

class PortedChildFactory : public kl::BasicComponentFactory {
public:
    PortedChildFactory(std::string type, Log& log) : type_(std::move(type)), log_(log) {}
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext*, const kl::Params&) override
    {
        return new PortedChild(name, type_, log_);
    }

private:
    std::string type_;
    Log& log_;
};

struct Release {
    void operator()(kl::ComponentFactory* factory) const { factory->release(); }
};

// One device of the unit over ported stand-ins, with outside ports linked to its published ports.
struct Scene {
    explicit Scene(kl::ComponentFactory* (*getter)(), const kl::Params& params = kl::Params())
        : override_([this](const std::string& type) -> kl::ComponentFactory* {
              for (const char* known : {"ClockTimer", "ClockDivider", "PVBusSlave", "PVBusMapper"})
                  if (type == known)
                      return new PortedChildFactory(type, log);
              return nullptr;
          })
    {
        std::unique_ptr<kl::ComponentFactory, Release> factory(getter());
        component.reset(factory->instantiate("top.board:device", nullptr, params));
        generated = dynamic_cast<gen::GeneratedComponentBase*>(component.get());
        kl::bindMemberBehaviour<&Scene::onMessage>(control.message, this);
        EXPECT_TRUE(control.connect(component->findPort("$control")));
    }

    void onMessage(const std::string& text, int) { log.events.push_back("message " + text); }

    // Links an outside port of the published port's own class to it.
    template <class PortClass>
    PortClass& link(const char* name)
    {
        auto port = std::make_unique<PortClass>();
        PortClass& outside = *port;
        EXPECT_TRUE(outside.connect(component->findPort(name))) << name;
        outside_.push_back(std::move(port));
        return outside;
    }

    std::vector<std::string> childNames() const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < generated->childCount(); ++i)
            names.push_back(generated->typeTable().children[i].name);
        return names;
    }

    size_t childLinks() const
    {
        size_t links = 0;
        for (kl::ComponentBase* child : generated->children())
            links += static_cast<PortedChild*>(child)->links();
        return links;
    }

    size_t outsideLinks() const
    {
        size_t links = linksOf(control);
        for (const auto& port : outside_)
            links += linksOf(*port);
        return links;
    }

    Log log;
    gen::ChildFactoryOverride override_;
    kl::KLControlProtocol control;
    std::vector<std::unique_ptr<kl::Port>> outside_;
    std::unique_ptr<kl::ComponentBase> component;
    gen::GeneratedComponentBase* generated = nullptr;
};

void expectCleanTeardown(Scene& scene)
{
    ASSERT_NE(scene.generated, nullptr);
    const std::vector<std::string> names = scene.childNames();
    EXPECT_GT(scene.childLinks(), 0u) << "the component links its children";
    EXPECT_GT(scene.outsideLinks(), 0u);
    scene.component.reset();
    // Children first to last, each after every port of its parent is gone.
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(name + " 0");
    EXPECT_EQ(scene.log.deleted, expected);
    EXPECT_EQ(scene.outsideLinks(), 0u);
}

TEST(BoardUnitTeardown, Flash)
{
    Scene scene(&G::IntelStrataFlashJ3_GetFactory);
    scene.link<G::PVBus_1F>("pvbus");
    scene.link<G::FlashLoaderPort_1F>("flashloader");
    EXPECT_EQ(scene.childNames(), (std::vector<std::string>{"mbs", "rmbs", "map"}));
    expectCleanTeardown(scene);
}

TEST(BoardUnitTeardown, KeyboardMouseInterface)
{
    Scene scene(&G::KX203_KMI_GetFactory);
    scene.link<G::PVBus_1F>("pvbus");
    scene.link<G::Signal_1F>("intr");
    scene.link<G::ClockSignal_1F>("clock");
    scene.link<G::PS2Data_1F>("ps2device");
    EXPECT_EQ(scene.childNames(), (std::vector<std::string>{"clk_divider", "busslave"}));
    expectCleanTeardown(scene);
}

TEST(BoardUnitTeardown, Ps2KeyboardAndMouse)
{
    {
        Scene scene(&G::PS2Keyboard_GetFactory);
        scene.link<G::PS2Data_1F>("ps2");
        scene.link<G::KeyboardStatus_1F>("keyboard");
        scene.link<G::ClockSignal_1F>("clk_in");
        expectCleanTeardown(scene);
    }
    {
        Scene scene(&G::PS2Mouse_GetFactory);
        scene.link<G::PS2Data_1F>("ps2");
        scene.link<G::MouseStatus_1F>("mouse");
        scene.link<G::ClockSignal_1F>("clk_in");
        expectCleanTeardown(scene);
    }
}

TEST(BoardUnitInit, TheFlashInitialisesItsChildrenThenItself)
{
    kl::Params params;
    params["diagnostics"] = "3";
    Scene scene(&G::IntelStrataFlashJ3_GetFactory, params);
    scene.control.init();
    EXPECT_EQ(scene.log.events, (std::vector<std::string>{"init mbs", "init rmbs", "init map",
                                                          "message board.device: init\n", "fill mbs"}));
}

TEST(BoardUnitInit, KmiAndPs2DevicesInitialiseTheirChildren)
{
    for (auto getter : {&G::KX203_KMI_GetFactory, &G::PS2Keyboard_GetFactory, &G::PS2Mouse_GetFactory}) {
        Scene scene(getter);
        scene.control.init();
        std::vector<std::string> expected;
        for (const std::string& name : scene.childNames())
            expected.push_back("init " + name);
        EXPECT_EQ(scene.log.events, expected);
    }
}

} // namespace
