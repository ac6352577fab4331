// The simulation's trace registry over the targets' debug interfaces.
#include "trace/KLTraceManager.h"

#include "runtime/core/CAInterfaceRegistry.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

class FakeComponentTrace : public QTV::v1::ComponentTraceInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t GetNumOfTraceSources() override { return 0; }
    QTV::v1::TraceSource* GetTraceSource(const char*) override { return nullptr; }
    QTV::v1::TraceSource* GetTraceSourceAt(uint32_t) override { return nullptr; }
    uint32_t GetComponentTraceFlags() override { return 0; }
    const char* GetComponentName() override { return ""; }
    const char* GetComponentVersion() override { return ""; }
};

// A nested system: its paths and component traces by position.
class FakeSystemTrace : public QTV::v1::SystemTraceInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t GetNumOfTraceComponents() override { return static_cast<uint32_t>(paths.size()); }
    const char* GetComponentTracePath(uint32_t i) override { return paths[i]; }
    QTV::v1::ComponentTraceInterface* GetComponentTrace(const char*) override { return nullptr; }
    QTV::v1::ComponentTraceInterface* GetComponentTraceAt(uint32_t i) override { return traces[i]; }
    std::vector<const char*> paths;
    std::vector<QTV::v1::ComponentTraceInterface*> traces;
};

// A target's debug interface answering from a table of names.
class FakeTarget : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        auto found = offers.find(ifName);
        return found != offers.end() ? found->second : nullptr;
    }
    std::map<std::string, eslapi::CAInterface*> offers;
};

TEST(KLTraceManager, CollectsComponentTracesByPathAndPublishesItselfInTheFirstTarget)
{
    FakeComponentTrace b;
    FakeComponentTrace topOwn;
    FakeComponentTrace topCpu;
    FakeComponentTrace shadowed;
    FakeSystemTrace nested;
    nested.paths = {"", "cpu"};
    nested.traces = {&topOwn, &topCpu};
    eslapi::CAInterfaceRegistry registry("first", true);
    FakeComponentTrace model;

    FakeTarget first;
    first.offers["eslapi.CAInterfaceRegistry"] = &registry;
    first.offers["ModelOssinel"] = &model;
    FakeTarget targetB;
    targetB.offers["ComponentTraceInterface1"] = &b;
    FakeTarget top;
    top.offers["SystemTraceInterface1"] = &nested;
    FakeTarget topCpuTarget;
    topCpuTarget.offers["ComponentTraceInterface1"] = &shadowed;

    KLTraceManager manager({{"a", &first}, {"b", &targetB}, {"top", &top}, {"top.cpu", &topCpuTarget}});
    ASSERT_EQ(manager.GetNumOfTraceComponents(), 3u);
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < 3; ++i)
        paths.push_back(manager.GetComponentTracePath(i));
    EXPECT_EQ(paths, (std::vector<std::string>{"b", "top", "top.cpu"}));
    EXPECT_EQ(manager.GetComponentTrace("top.cpu"), &topCpu) << "the first path entered stays";
    EXPECT_EQ(manager.GetComponentTraceAt(1), &topOwn);
    EXPECT_EQ(manager.GetComponentTraceAt(3), nullptr);
    EXPECT_EQ(manager.GetComponentTracePath(3), nullptr);
    EXPECT_EQ(manager.GetComponentTrace("a"), nullptr);

    EXPECT_EQ(registry.ObtainInterface("SystemTraceInterface1", 0, nullptr), &manager);
    EXPECT_EQ(registry.ObtainInterface("eslapi.VEXI2", 0, nullptr), &first);
    EXPECT_EQ(registry.ObtainInterface("ModelOssinel", 0, nullptr), &model);
    EXPECT_EQ(manager.ObtainInterface("eslapi.VEXI2", 0, nullptr), &first) << "answered by the first target's registry";

    testsupport::OutputCapture err(2);
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 1, nullptr), nullptr);
    EXPECT_NE(err.stop().find("You need a newer release of the tool to work with this plugin.\n"), std::string::npos);
}

TEST(KLTraceManager, WithoutARegistryItAnswersForItself)
{
    FakeTarget bare;
    KLTraceManager manager({{"only", &bare}});
    EXPECT_EQ(manager.GetNumOfTraceComponents(), 0u);
    uint32_t revision = 7;
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 0, &revision), &manager);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(manager.ObtainInterface("eslapi.CAInterface", 0, nullptr), &manager);
    EXPECT_EQ(manager.ObtainInterface("eslapi.VEXI2", 0, nullptr), nullptr);
    testsupport::OutputCapture err(2);
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 2, nullptr), nullptr);
    EXPECT_EQ(err.stop(), "Error: Newer revision '2' of interface 'SystemTraceInterface1' requested than available "
                          "(0).\nYou need a newer release of the tool to work with this trace plugin.\n");
}

} // namespace
