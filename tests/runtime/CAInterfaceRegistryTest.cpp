#include "runtime/core/CAInterfaceRegistry.h"

#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using eslapi::CAInterface;
using eslapi::CAInterfaceRegistry;
using eslapi::if_rev_t;

class Thing : public CAInterface {
public:
    CAInterface* ObtainInterface(eslapi::if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
};

class Recorder : public eslapi::InterfaceVisitor {
public:
    void visit(eslapi::if_name_t name, if_rev_t revision) override { seen.emplace_back(name, revision); }
    std::vector<std::pair<std::string, if_rev_t>> seen;
};

std::vector<std::pair<std::string, if_rev_t>> enumerate(CAInterfaceRegistry& registry)
{
    Recorder recorder;
    registry.EnumerateInterfaces(&recorder);
    return recorder.seen;
}

TEST(CAInterfaceRegistry, FreshRegistryHoldsItselfAtRevisionZero)
{
    CAInterfaceRegistry asRegistry("reg", true);
    EXPECT_EQ(enumerate(asRegistry), (std::vector<std::pair<std::string, if_rev_t>>{
                                         {"eslapi.CAInterface", 0}, {"eslapi.CAInterfaceRegistry", 0}}));
    EXPECT_EQ(asRegistry.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), &asRegistry);
    EXPECT_STREQ(asRegistry.getName(), "reg");

    CAInterfaceRegistry plain("plain", false);
    EXPECT_EQ(enumerate(plain), (std::vector<std::pair<std::string, if_rev_t>>{{"eslapi.CAInterface", 0}}));
    EXPECT_EQ(plain.ObtainInterface("eslapi.CAInterface", 0, nullptr), &plain);
    EXPECT_EQ(plain.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), nullptr);
}

TEST(CAInterfaceRegistry, LowerRevisionNeverReplacesHigher)
{
    CAInterfaceRegistry registry("reg", true);
    Thing first, second, third, fourth;
    if_rev_t revision = 99;

    registry.RegisterInterface("x", 1, &first);
    registry.RegisterInterface("x", 0, &second);
    EXPECT_EQ(registry.ObtainInterface("x", 0, &revision), &first);
    EXPECT_EQ(revision, 1u);

    registry.RegisterInterface("x", 1, &third);
    EXPECT_EQ(registry.ObtainInterface("x", 0, &revision), &third);

    registry.RegisterInterface("x", 0xFFFFFFFFu, &fourth);
    EXPECT_EQ(registry.ObtainInterface("x", 0x80000000u, &revision), &fourth);
    EXPECT_EQ(revision, 0xFFFFFFFFu);
    registry.RegisterInterface("x", 5, &first);
    EXPECT_EQ(registry.ObtainInterface("x", 0, nullptr), &fourth);
}

TEST(CAInterfaceRegistry, MinimumRevision)
{
    CAInterfaceRegistry registry("reg", true);
    Thing thing;
    registry.RegisterInterface("x", 1, &thing);

    struct Case {
        if_rev_t minRev;
        CAInterface* expected;
        if_rev_t revisionOut;
    } cases[] = {{0, &thing, 1}, {1, &thing, 1}, {2, nullptr, 77}, {0xFFFFFFFFu, nullptr, 77}};
    for (const Case& c : cases) {
        if_rev_t revision = 77;
        EXPECT_EQ(registry.ObtainInterface("x", c.minRev, &revision), c.expected) << c.minRev;
        EXPECT_EQ(revision, c.revisionOut) << c.minRev;
        EXPECT_EQ(registry.ObtainInterface("x", c.minRev, nullptr), c.expected) << c.minRev;
    }
}

TEST(CAInterfaceRegistry, InvalidRegistrationsAndLookupsAreIgnored)
{
    CAInterfaceRegistry registry("reg", true);
    Thing thing;
    registry.RegisterInterface(nullptr, 0, &thing);
    registry.RegisterInterface("", 0, &thing);
    registry.RegisterInterface("null", 0, nullptr);
    registry.RegisterInterface("eslapi.CAInterface", 3, nullptr);

    EXPECT_EQ(enumerate(registry).size(), 2u);
    EXPECT_EQ(registry.ObtainInterface("null", 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("", 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("eslapi.CAInterface", 0, nullptr), &registry);
    registry.EnumerateInterfaces(nullptr);
}

TEST(CAInterfaceRegistry, NamesAreExactAndCaseSensitive)
{
    CAInterfaceRegistry registry("reg", true);
    for (const char* name : {"ESLAPI.CAINTERFACE", "eslapi.cainterface", "eslapi.CAInterface ", "eslapi.CAInterfac",
                             "eslapi"})
        EXPECT_EQ(registry.ObtainInterface(name, 0, nullptr), nullptr) << name;
}

TEST(CAInterfaceRegistry, EnumeratesInByteOrder)
{
    CAInterfaceRegistry registry("reg", false);
    Thing thing;
    for (const char* name : {"\xC3x", "b", "a.z", "_", "B"})
        registry.RegisterInterface(name, 4, &thing);

    std::vector<std::string> names;
    for (const auto& [name, revision] : enumerate(registry))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a.z", "b", "eslapi.CAInterface", "\xC3x"}));
}

TEST(CAInterfaceRegistry, UnregisterRemovesOnlyThatName)
{
    CAInterfaceRegistry registry("reg", true);
    Thing thing;
    registry.RegisterInterface("x", 0, &thing);
    registry.RegisterInterface("xy", 0, &thing);
    registry.UnregisterInterface("x");
    registry.UnregisterInterface("missing");
    registry.UnregisterInterface(nullptr);
    EXPECT_EQ(registry.ObtainInterface("x", 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("xy", 0, nullptr), &thing);
    EXPECT_EQ(enumerate(registry).size(), 3u);
}

TEST(CAInterfaceRegistry, RevisionErrorsAreReportedOnlyOnceEnabled)
{
    CAInterfaceRegistry registry("reg", true);
    Thing thing;
    registry.RegisterInterface("SystemTraceInterface1", 1, &thing);

    testsupport::OutputCapture silent(2);
    EXPECT_EQ(registry.ObtainInterface("SystemTraceInterface1", 2, nullptr), nullptr);
    EXPECT_EQ(silent.stop(), "");

    const char hint[] = "You need a newer release of the tool to work with this plugin.\n";
    registry.enableRevisionErrors(hint);
    testsupport::OutputCapture reported(2);
    if_rev_t revision = 42;
    EXPECT_EQ(registry.ObtainInterface("SystemTraceInterface1", 2, &revision), nullptr);
    EXPECT_EQ(registry.ObtainInterface("missing", 2, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("SystemTraceInterface1", 1, nullptr), &thing);
    EXPECT_EQ(reported.stop(), "Error: Newer revision '2' of interface 'SystemTraceInterface1' requested than "
                               "available (1).\n       You need a newer release of the tool to work with this "
                               "plugin.\n");
    EXPECT_EQ(revision, 42u);
}

TEST(CAInterfaceRegistry, TypedShortcutsUseTheTypeNameAndRevision)
{
    CAInterfaceRegistry registry("reg", false);
    CAInterfaceRegistry other("other", true);
    eslapi::registerInterface<eslapi::CAInterfaceRegistryIF>(&registry, &other);
    EXPECT_EQ(eslapi::obtainInterface<eslapi::CAInterfaceRegistryIF>(&registry), &other);
}

} // namespace
