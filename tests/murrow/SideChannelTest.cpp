#include "plugins/murrow/Murrow.h"
#include "plugins/murrow/MurrowDiagnostics.h"
#include "plugins/murrow/MurrowFactory.h"
#include "tests/murrow/MurrowDoubles.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using murrowtest::CoreComponent;
using murrowtest::CoreDouble;
using murrowtest::SimulationDouble;
using Call = CoreDouble::MemoryCall;

constexpr uint64_t kBlock = 0x1100;
constexpr uint64_t kName = 0x1200;
constexpr uint64_t kData = 0x2000;
constexpr uint64_t kAllOnes = ~uint64_t(0);

enum : uint64_t { kOpen = 1, kClose = 2, kWriteC = 3, kWrite = 5, kRead = 6, kFileLength = 12 };

Murrow* makeInstance(SimulationDouble& simulation)
{
    const eslapi::VEXIParameterValue_t value(ThePluginFactory::kInterceptor, eslapi::VEXI_PARAM_STRING, 0,
                                             MURROW_INTERCEPTOR);
    auto* instance = static_cast<Murrow*>(
        static_cast<QTV::v0::PluginInstance*>(ThePluginFactory::instance().Instantiate("DEBUG.Murrow", 1, &value)));
    testsupport::OutputCapture out;
    EXPECT_EQ(instance->RegisterSimulation(&simulation), 0u);
    out.stop();
    return instance;
}

// A plug-in instance hooked to one core double; the test interceptor logs to a file of its own.
class SideChannelTest : public ::testing::Test {
protected:
    explicit SideChannelTest(std::unique_ptr<CoreDouble> kind = CoreDouble::make32()) : host(std::move(kind))
    {
        log = ::testing::TempDir() + "murrow_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(log.c_str());
        setenv("MURROW_TEST_LOG", log.c_str(), 1);
        simulation.trace.components.push_back({"board.cpu0", &host.component});
        instance = makeInstance(simulation);
    }
    ~SideChannelTest() override
    {
        if (instance != nullptr)
            instance->Release();
        unsetenv("MURROW_TEST_LOG");
        std::remove(log.c_str());
    }

    CoreDouble& core() { return *host.core; }
    uint32_t width() const { return wide ? 8 : 4; }
    const char* result() const { return wide ? "X0" : "R0"; }
    bool served() { return core().value("semihostAction") == 2; }

    uint64_t call(uint64_t operation, std::initializer_list<uint64_t> words, uint8_t ns = 0, uint8_t el2 = 0)
    {
        core().putWords(kBlock, words, width());
        host.semihost(operation, kBlock, uint8_t(width()), ns, el2);
        return core().value(result());
    }
    uint64_t open(const std::string& name) { return openWithLength(name, name.size()); }
    uint64_t openWithLength(const std::string& name, uint64_t length)
    {
        core().putString(kName, name);
        return call(kOpen, {kName, 0, length});
    }
    std::string logText() const
    {
        std::ifstream in(log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool wide = false;
    CoreComponent host;
    SimulationDouble simulation;
    Murrow* instance = nullptr;
    std::string log;
};

TEST_F(SideChannelTest, PluginOpensGetFreshHandlesAboveTheCoresOwn)
{
    const uint64_t a = open(":plugin:a");
    EXPECT_TRUE(served());
    const uint64_t b = open(":plugin:");
    EXPECT_TRUE(served());
    EXPECT_GE(a, uint64_t(Murrow::kFirstHandle));
    EXPECT_LT(b, uint64_t(Murrow::kHandleLimit));
    EXPECT_EQ(b, a + 1);
    EXPECT_FALSE(core().sideEffectsAsked);
}

TEST_F(SideChannelTest, OtherNamesAreLeftToTheCore)
{
    const struct {
        std::string name;
        bool served;
    } cases[] = {{":plugin", false},  {"x:plugin:a", false}, {"::speedcheck::x", false},
                 {"host.txt", false}, {":PLUGIN:a", false},  {"::speedcheck::", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(open(c.name), kOpen) << c.name << ": the operation register is left as it was";
        EXPECT_EQ(served(), c.served) << c.name;
    }
}

TEST_F(SideChannelTest, NamesAreReadUpToTheirLengthWordAnd256Characters)
{
    core().calls.clear();
    openWithLength(":plugin:a", 0);
    EXPECT_FALSE(served()) << "one character is read";
    EXPECT_EQ(core().calls.size(), 3u + 1u);

    const std::string longName = ":plugin:" + std::string(300, 'n');
    core().calls.clear();
    EXPECT_GE(open(longName), uint64_t(Murrow::kFirstHandle));
    EXPECT_TRUE(served());
    EXPECT_EQ(core().calls.size(), 3u + 256u);
}

TEST_F(SideChannelTest, WriteReadAndCloseGoToTheChannel)
{
    const uint64_t h = open(":plugin:w");
    core().putString(kData, "hello");
    core().calls.clear();
    EXPECT_EQ(call(kWrite, {h, kData, 5}), 0u);
    EXPECT_TRUE(served());
    EXPECT_EQ(core().calls.back(), (Call{false, 1, kData, 5, 1})) << "address and length unchanged";
    core().putString(kData, "fail");
    EXPECT_EQ(call(kWrite, {h, kData, 4}), kAllOnes) << "sign-extended";
    EXPECT_TRUE(served());

    EXPECT_EQ(call(kRead, {h, kData + 0x100, 8}), 0u);
    EXPECT_TRUE(served());
    EXPECT_EQ(core().text(kData + 0x100, 8), "channel ");
    const uint64_t got = call(kRead, {h, kData + 0x100, 100});
    const std::string reply = core().text(kData + 0x100, 20);
    EXPECT_EQ(reply.substr(0, 8), "channel ");
    EXPECT_EQ(reply.substr(reply.size() - 11), " says hello");
    EXPECT_EQ(got, 80u);

    EXPECT_EQ(call(kFileLength, {h}), kFileLength);
    EXPECT_FALSE(served()) << "file length is the core's";

    EXPECT_EQ(call(kClose, {h}), kClose);
    EXPECT_TRUE(served());
    EXPECT_EQ(call(kClose, {h}), kClose);
    EXPECT_FALSE(served()) << "a second close is the core's";
    EXPECT_EQ(call(kWrite, {h, kData, 4}), kWrite);
    EXPECT_FALSE(served());

    const std::string text = logText();
    const std::string channel = text.substr(0, text.find(" wrote"));
    EXPECT_EQ(text, channel + " wrote 5: hello\n" + channel + " wrote 4: fail\n" + channel + " closed\n");
}

TEST_F(SideChannelTest, UnknownHandlesAndOtherCallsAreLeftToTheCore)
{
    const struct {
        uint64_t operation;
        std::initializer_list<uint64_t> words;
    } cases[] = {{kWrite, {3, kData, 4}}, {kRead, {Murrow::kHandleLimit, kData, 4}},
                 {kClose, {1}},           {kWriteC, {0}},
                 {0x18, {0x20026}},       {0x100, {0}}};
    for (const auto& c : cases) {
        core().registerWrites = 0;
        EXPECT_EQ(call(c.operation, c.words), c.operation);
        EXPECT_FALSE(served()) << c.operation;
        EXPECT_EQ(core().registerWrites, 0u) << "nothing written to the target";
    }
}

TEST_F(SideChannelTest, ARefusedChannelAnswersMinusOneAndKeepsNoEntry)
{
    setenv("MURROW_TEST_NULL_CHANNEL", "1", 1);
    EXPECT_EQ(open(":plugin:x"), kAllOnes);
    unsetenv("MURROW_TEST_NULL_CHANNEL");
    EXPECT_TRUE(served()) << "never left to the core, which would make that file";
    EXPECT_EQ(call(kClose, {kAllOnes}), kClose);
    EXPECT_FALSE(served());
}

TEST_F(SideChannelTest, OtherWidthsAreLeftToTheCore)
{
    core().putString(kName, ":plugin:x");
    for (uint8_t w : {0, 1, 2, 16}) {
        core().putWords(kBlock, {kName, 0, 9}, 4);
        host.semihost(kOpen, kBlock, w);
        EXPECT_FALSE(served()) << int(w);
    }
}

TEST_F(SideChannelTest, ACallAlreadyTakenIsIgnored)
{
    for (uint64_t action : {0u, 2u, 3u}) {
        core().set("R0", kOpen);
        core().set("semihostAction", action);
        core().registerReads = 0;
        core().calls.clear();
        host.component.source("SEMIHOSTING_PRECALL")->emit({{"REG_WIDTH", 4}});
        EXPECT_EQ(core().registerReads, 1u) << "only semihostAction is read";
        EXPECT_TRUE(core().calls.empty());
        EXPECT_EQ(core().value("semihostAction"), action);
    }
}

TEST_F(SideChannelTest, TwoInstancesOnOneCoreTheFirstServes)
{
    Murrow* second = makeInstance(simulation);
    const uint64_t a = open(":plugin:1");
    const uint64_t b = open(":plugin:2");
    EXPECT_TRUE(served());
    EXPECT_EQ(b, a + 1) << "one open per call";
    instance->Release();
    instance = nullptr;
    const uint64_t c = open(":plugin:3");
    EXPECT_TRUE(served()) << "the second serves once the first is released";
    EXPECT_EQ(c, b + 1);
    second->Release();
}

TEST_F(SideChannelTest, AnEventAfterReleaseTouchesNothing)
{
    instance->Release();
    instance = nullptr;
    core().registerReads = 0;
    core().registerWrites = 0;
    core().calls.clear();
    EXPECT_EQ(open(":plugin:late"), kOpen);
    EXPECT_EQ(core().value("semihostAction"), 1u);
    EXPECT_EQ(core().registerReads, 0u);
    EXPECT_EQ(core().registerWrites, 0u);
    EXPECT_TRUE(core().calls.empty());
}

TEST_F(SideChannelTest, TheParameterBlockSpaceFollowsTheSecurityState)
{
    const struct {
        uint8_t ns;
        uint32_t space;
    } cases[] = {{0, 1}, {1, 2}};
    for (const auto& c : cases) {
        core().calls.clear();
        core().putWords(kBlock, {kName, 0, 9}, 4);
        host.semihost(kClose, kBlock, 4, c.ns, 1);
        ASSERT_FALSE(core().calls.empty());
        EXPECT_EQ(core().calls.front().space, c.space) << "NS " << int(c.ns);
    }
}

TEST_F(SideChannelTest, DiagnosticLinesOfOneCall)
{
    murrow::semihostLevel = 2;
    testsupport::OutputCapture out;
    call(kWriteC, {0});
    murrow::semihostLevel = 0;
    const std::string text = out.stop();
    for (const char* line :
         {"board.cpu0 has issued a semihost call\n", "semihost call was 3(writec)\n", "NS: false\nEL2: false\n",
          "parameter block at S:0x1100\n", "Register width: 4 bytes\n",
          "Murrow::handleSVC(callno: 3, param_base: 0x1100, reg_width: 4 bytes)\n",
          "Murrow::handleSVC: Unsupported call number 0x3 ignored\n", "semihost has not been intercepted\n--------\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

class WideSideChannelTest : public SideChannelTest {
protected:
    WideSideChannelTest() : SideChannelTest(CoreDouble::make64()) { wide = true; }
};

TEST_F(WideSideChannelTest, EightByteWordsAndTheHypervisorSpace)
{
    const uint64_t h = open(":plugin:wide");
    EXPECT_TRUE(served());
    EXPECT_GE(h, uint64_t(Murrow::kFirstHandle));
    core().putString(kData, "abcdef");
    EXPECT_EQ(call(kWrite, {h, kData, 6}), 0u);
    EXPECT_NE(logText().find(" wrote 6: abcdef\n"), std::string::npos);
    EXPECT_EQ(core().calls.back().space, 0u) << "\"Guest\" is listed first";

    const struct {
        uint8_t el2;
        uint32_t space;
    } cases[] = {{0, 0}, {1, 2}};
    for (const auto& c : cases) {
        core().calls.clear();
        core().putWords(kBlock, {h}, 8);
        host.semihost(kFileLength, kBlock, 8, 1, c.el2);
        ASSERT_FALSE(core().calls.empty());
        EXPECT_EQ(core().calls.front(), (Call{false, c.space, kBlock, 8, 1})) << "EL2 " << int(c.el2);
    }
}

} // namespace
