// The exported subsystem's host operations and its control connection, driven directly.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/scx_module_base.h"
#include "runtime/core/NullPort.h"

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

class NullFactory : public kl::BasicComponentFactory {
public:
    void release() override { ++released; }
    kl::ComponentBase* instantiate(const std::string&, kl::SimulationContext*, const kl::Params&) override
    {
        return nullptr;
    }
    int released = 0;
};

TEST(ExportedVirtualSubsystem, HostOperationsReachTheTopOnlyAfterInstantiate)
{
    makeEngine();
    scx::ExportedVirtualSubsystem subsystem("board", stubFactory());
    EXPECT_EQ(subsystem.getNamePrefix(), "board.");
    EXPECT_EQ(subsystem.findTopComponentPort("$control"), kl::NullPort::instance());

    subsystem.configure();
    subsystem.reset();
    EXPECT_TRUE(subsystem.resetDone());
    EXPECT_TRUE(log().ops().empty());
    EXPECT_EQ(reports().count("configure('board')"), 1);

    subsystem.instantiate();
    ASSERT_NE(subsystem.topComponent(), nullptr);
    EXPECT_EQ(subsystem.topComponent()->getName(), "board");
    EXPECT_EQ(subsystem.findTopComponentPort("$control"), &static_cast<StubTop*>(subsystem.topComponent())->control);
    subsystem.params().setText("p", "x");
    subsystem.configure();
    subsystem.init();
    subsystem.interconnect();
    subsystem.populateVexiMap();
    subsystem.reset();
    subsystem.interrupt();
    subsystem.disconnect();
    subsystem.terminate();
    EXPECT_EQ(log().ops(), (Strings{"configure(p=x)", "init", "interconnect", "populateVEXIMap", "reset(0)",
                                    "interrupt", "disconnect", "terminate"}));
    EXPECT_TRUE(subsystem.terminated());
    ASSERT_EQ(subsystem.vexiMap().size(), 1u);
    EXPECT_EQ(subsystem.vexiMap().begin()->first, "board");
    EXPECT_EQ(reports().count("populateVexiMap('board'): '" + subsystem.vexiMap().begin()->first + "'=" +
                              [&] {
                                  char text[32];
                                  std::snprintf(text, sizeof text, "%p",
                                                static_cast<void*>(subsystem.vexiMap().begin()->second));
                                  return std::string(text);
                              }()),
              1);
}

TEST(ExportedVirtualSubsystem, DestructionFinishesOnlyATopThatWasResetAndNotTerminated)
{
    makeEngine();
    scx::ExportedVirtualSubsystem registered("board", stubFactory());
    // Refused by the engine under the same name, so the engine's end never reaches them.
    auto* neverReset = new scx::ExportedVirtualSubsystem("board", stubFactory());
    neverReset->instantiate();
    delete neverReset;
    EXPECT_EQ(log().ops(), (Strings{"deleted"}));

    auto* resetOnly = new scx::ExportedVirtualSubsystem("board", stubFactory());
    resetOnly->instantiate();
    resetOnly->reset();
    delete resetOnly;
    EXPECT_EQ(log().ops(), (Strings{"deleted", "reset(0)", "disconnect", "terminate", "deleted"}));

    auto* terminated = new scx::ExportedVirtualSubsystem("board", stubFactory());
    terminated->instantiate();
    terminated->reset();
    terminated->terminate();
    delete terminated;
    EXPECT_EQ(log().ops(), (Strings{"deleted", "reset(0)", "disconnect", "terminate", "deleted", "reset(0)",
                                    "terminate", "deleted"}));
}

TEST(ExportedVirtualSubsystem, MessagesFromTheTopPassThroughTheEngine)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setMessageForwarding(true);
    scx::ExportedVirtualSubsystem subsystem("board", stubFactory());
    subsystem.instantiate();
    auto& top = static_cast<StubTop*>(subsystem.topComponent())->control;
    top.message("info\n", 1);
    top.message("debug\n", 2);
    // Forwarded control-port messages print at level 0.
    auto messages = reports().of("message");
    int atZero = 0;
    for (const Report& r : messages)
        atZero += r.level == 0 && (r.text == "info" || r.text == "debug") ? 1 : 0;
    EXPECT_EQ(atZero, 2);
    engine->message("direct", 1);
    ASSERT_EQ(reports().of("info").size(), 1u);
    EXPECT_EQ(reports().of("info")[0].text, "direct");
}

TEST(ExportedVirtualSubsystem, ANullFactoryIsAFatalReport)
{
    scx::SimulationEngine* engine = makeEngine();
    scx::ExportedVirtualSubsystem subsystem("board", nullptr);
    ASSERT_EQ(reports().of("fatal").size(), 1u);
    EXPECT_EQ(reports().of("fatal")[0].type, "factory pointer must not be NULL");
    EXPECT_EQ(reports().of("fatal")[0].text, "board");
    EXPECT_TRUE(engine->subsystems().empty());
    subsystem.instantiate();
    EXPECT_EQ(subsystem.topComponent(), nullptr);
    EXPECT_EQ(subsystem.getTargetInfoCount(), 0u);
}

TEST(ExportedVirtualSubsystem, AFactoryWithoutAComponentIsAFatalReport)
{
    makeEngine();
    auto* factory = new NullFactory;
    {
        scx::ExportedVirtualSubsystem subsystem("board", factory);
        subsystem.instantiate();
        ASSERT_EQ(reports().of("fatal").size(), 1u);
        EXPECT_EQ(reports().of("fatal")[0].type, "instantiate() failed");
        EXPECT_EQ(reports().of("fatal")[0].text, "board");
        EXPECT_EQ(subsystem.topComponent(), nullptr);
    }
    EXPECT_EQ(factory->released, 1);
    delete factory;
}

TEST(ExportedVirtualSubsystem, ModuleBaseForwardsToTheSubsystem)
{
    makeEngine();
    scx::scx_evs_base base("board", stubFactory());
    EXPECT_EQ(base.findPort("$control"), kl::NullPort::instance());
    kl::KLControlProtocol extra;
    EXPECT_TRUE(base.publishPeerPort("extra", &extra));
    EXPECT_TRUE(base.publishPeerPort("extra", &extra, 2));
    EXPECT_EQ(base.subsystem()->lookupPort("extra[2]"), &extra);
    base.subsystem()->instantiate();
    EXPECT_NE(base.findPort("$control"), kl::NullPort::instance());
}

TEST(ExportedVirtualSubsystem, ModuleBaseForwardsLoadsToTheSubsystem)
{
    scx::SimulationEngine* engine = makeEngine();
    scx::scx_evs_base base("board", stubFactory());
    // Queued by the subsystem until its first reset, then looked up there.
    base.loadApplication("nope", "x.elf");
    base.loadData("nope", "d.bin", "0x10");
    EXPECT_TRUE(reports().of("warning").empty());
    engine->connect();
    engine->init();
    engine->reset();
    std::vector<std::string> warnings;
    for (const auto& r : reports().of("warning"))
        warnings.push_back(r.type + ": " + r.text);
    EXPECT_EQ(warnings, (std::vector<std::string>{"target instance not found: 'board.nope' (application: 'x.elf')",
                                                  "target instance not found: 'board.nope' (data: 'd.bin')"}));
}

} // namespace
