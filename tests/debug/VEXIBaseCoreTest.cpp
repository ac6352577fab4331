// The debug object's core: set-up, callback fan-out, notifications, error texts, the hand-off of
// debugger calls to the simulation thread and the simulation-side view.
#include "debug/SVEXI.h"
#include "debug/VEXIBase.h"
#include "debug/VEXIRunnables.h"

#include "runtime/core/ComponentWithPorts.h"
#include "runtime/platform/Process.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using eslapi::VEXICallbackKind_t;

// The debug object with its features record in view and its engine mode under the test's control.
class TestBase : public kl::VEXIBase {
public:
    TestBase() = default;
    TestBase(const std::string& name, kl::ComponentBase* engine) : VEXIBase(name, engine) {}

    // features_ is inherited from VEXIBase. This accessor lets a test check the defaults directly,
    // without relying on a debugger call such as VEXIXfaceGetFeatures.
    const eslapi::VEXITargetFeatures_t& features() const { return features_; }

    // The mode is written only when the planned status is OK, so a caller that ignores a failed
    // status sees whatever its own variable held. Each call is counted, failed ones included,
    // which lets the refresh test tell whether the base asked at all.
    eslapi::VEXIReturn_t VEXIExecGetMode(uint32_t* mode) override
    {
        ++modeQueries;
        if (modeStatus == eslapi::VEXI_STATUS_OK)
            *mode = mode_;
        return modeStatus;
    }

    // In the refresh test 0 stands for a stopped engine and 1 for a running one.
    uint32_t mode_ = 0;
    eslapi::VEXIReturn_t modeStatus = eslapi::VEXI_STATUS_OK;
    int modeQueries = 0;
};

// A debugger client that logs every callback as "name:arguments" and answers as set up.
class Client : public eslapi::VEXICallbackObj {
public:
    // The log is held by reference and usually shared by several clients, so its order shows who
    // was called first. It has to outlive the client.
    Client(const std::string& name, Strings& log) : name_(name), log_(log) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    // Building a std::string from file needs a non-null pointer, so the fan-out has to drop a null
    // file name before it gets here. doString, bypass and lookupSymbol depend on the same
    // filtering for their texts.
    uint32_t appliOpen(const char* file, const char* mode) override
    {
        note("appliOpen", std::string(file) + "," + mode);
        return openAnswer;
    }
    // The count is written through actual without a check, so a fan-out that forwarded a null
    // actual would crash here. The fixed answer 1 differs from the 0 the tests start with.
    void appliInput(uint32_t stream, uint32_t count, uint32_t* actual, char*) override
    {
        note("appliInput", std::to_string(stream) + "," + std::to_string(count));
        *actual = 1;
    }
    // Exactly count characters are copied and no terminator is expected, so the log shows
    // precisely the range that was passed on.
    void appliOutput(uint32_t stream, uint32_t count, uint32_t* actual, const char* buffer) override
    {
        note("appliOutput", std::to_string(stream) + "," + std::string(buffer, count));
        *actual = outputTaken;
    }
    uint32_t appliClose(uint32_t stream) override
    {
        note("appliClose", std::to_string(stream));
        return closeAnswer;
    }
    void doString(const char* text) override
    {
        note("doString", text);
        // The hook runs after the entry is logged, so anything it triggers appears later in the
        // log than the callback itself. It may change the base's client list while the fan-out is
        // still walking it.
        if (onString)
            onString();
    }
    void modeChange(uint32_t mode, uint32_t bpt) override
    {
        note("modeChange", std::to_string(mode) + "," + std::to_string(bpt));
    }
    void reset(uint32_t level) override { note("reset", std::to_string(level)); }
    void cycleTick() override { note("cycleTick", ""); }
    void killInterface() override { note("killInterface", ""); }
    uint32_t bypass(uint32_t length, const char* command, uint32_t, char*) override
    {
        note("bypass", std::string(command, length));
        return bypassAnswer;
    }
    uint32_t lookupSymbol(uint32_t length, const char* symbol, uint32_t, char*) override
    {
        note("lookupSymbol", std::string(symbol, length));
        return lookupAnswer;
    }
    void refresh(uint32_t reason) override
    {
        note("refresh", std::to_string(reason));
        // Tests use this hook to ask for another refresh from inside the running one, which
        // exercises the base's guard against re-entry.
        if (onRefresh)
            onRefresh();
    }

    // With all answers left at 0 a client reports success or nothing handled. Tests give two
    // clients different values to see which one the fan-out returns.
    uint32_t openAnswer = 0;
    uint32_t closeAnswer = 0;
    uint32_t bypassAnswer = 0;
    uint32_t lookupAnswer = 0;
    uint32_t outputTaken = 0;
    std::function<void()> onString;
    std::function<void()> onRefresh;

private:
    // The pieces join to a single entry: client "c" receiving reset(0) logs "c.reset:0". A
    // callback without arguments still ends in the colon, as in "all.cycleTick:".
    void note(const char* what, const std::string& arguments) { log_.push_back(name_ + "." + what + ":" + arguments); }

    std::string name_;
    Strings& log_;
};

// Enable flags with the given kinds set.
std::string flags(std::initializer_list<VEXICallbackKind_t> kinds)
{
    // The result holds one byte per callback kind, indexed by the kind's value, and most bytes are
    // usually zero. When c_str() is passed on, the receiver has to read by index up to
    // VEXI_CALLBACK_ENABLE_COUNT, because a string function would stop at the first disabled kind.
    std::string enable(eslapi::VEXI_CALLBACK_ENABLE_COUNT, '\0');
    for (VEXICallbackKind_t kind : kinds)
        enable[kind] = 1;
    return enable;
}

std::string allFlags()
{
    // Every kind is enabled with the byte value 1, the same value flags() uses.
    return std::string(eslapi::VEXI_CALLBACK_ENABLE_COUNT, '\1');
}

TEST(VEXIBaseCore, AFreshBaseHasItsDefaultsAndPublishesItsInterfaces)
{
    TestBase base;
    // Nothing has been configured yet, so these values are what a debugger sees from a derived
    // base that fills in no features of its own.
    EXPECT_STREQ(base.features().targetName, "VEXI");
    EXPECT_STREQ(base.features().targetVersion, "1.0");
    EXPECT_EQ(base.features().nrResetLevels, 1u);
    EXPECT_EQ(base.features().nrExecModes, 6u);
    // All bits set marks a register number that has not been assigned. Zero could not serve for
    // that, as it may be a real register.
    EXPECT_EQ(base.features().nPCRegNum, 0xFFFFFFFFu);
    EXPECT_EQ(base.features().nExtendedTargetFeaturesRegNum, 0xFFFFFFFFu);
    EXPECT_EQ(base.features().nrMemSpaces, 0u);

    eslapi::CAInterface* self = &base;
    // The 99 is a value the lookup has to overwrite. Asking for at least revision 2 leaves 2 here,
    // while the other lookups pass a null pointer and so show that the revision output is
    // optional.
    eslapi::if_rev_t revision = 99;
    EXPECT_EQ(base.ObtainInterface("eslapi.CAInterface", 0, nullptr), self);
    EXPECT_EQ(base.ObtainInterface("eslapi.VEXI2", 0, nullptr), self);
    EXPECT_EQ(base.ObtainInterface("ComponentTraceInterface1", 2, &revision), &base.trace());
    EXPECT_EQ(revision, 2u);
    EXPECT_EQ(base.ObtainInterface("kl.ComponentTrace", 0, nullptr), &base.trace());
    eslapi::CAInterface* view = base.ObtainInterface("eslapi.SVEXI2", 0, nullptr);
    // The cast tells the view apart from the base. Returning the base itself would also be
    // non-null, but it would let simulation-side code reach the calls that the view refuses.
    EXPECT_NE(dynamic_cast<kl::SVEXI*>(view), nullptr);
    eslapi::CAInterface* registry = base.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr);
    // The pointer is dereferenced on the next line, so a failed lookup has to end the test here
    // instead of merely being recorded.
    ASSERT_NE(registry, nullptr);
    EXPECT_STREQ(static_cast<eslapi::CAInterfaceRegistryIF*>(registry)->getName(), "");

    kl::VEXIBase::CallbackObj& callbacks = base.callbackObj();
    EXPECT_EQ(callbacks.ObtainInterface("eslapi.VEXICallbackObj2", 0, nullptr),
              static_cast<eslapi::CAInterface*>(&callbacks));
    eslapi::CAInterface* callbackRegistry = callbacks.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr);
    ASSERT_NE(callbackRegistry, nullptr);
    EXPECT_STREQ(static_cast<eslapi::CAInterfaceRegistryIF*>(callbackRegistry)->getName(), "VEXIBase::CallbackObj");
    // The generic name gives the registry pointer for the callback object, whereas for the base it
    // gives the base itself. Code that compares interface pointers for identity depends on this
    // choice.
    EXPECT_EQ(callbacks.ObtainInterface("eslapi.CAInterface", 0, nullptr), callbackRegistry);
}

TEST(VEXIBaseCore, WithoutAnEngineNothingIsConnected)
{
    TestBase base("uart", nullptr);
    // An unbound behaviour is the sign that no peer is attached. The base has to test for it
    // before calling out, as the two calls below show.
    EXPECT_TRUE(base.vexiExecPort().getProxyingOK.isUnbound());
    EXPECT_TRUE(base.vexiExecPort().runRunnable.isUnbound());
    EXPECT_TRUE(base.simExecPort().stop.isUnbound());
    EXPECT_TRUE(base.simExecPort().simShutdown.isUnbound());
    // With no stop behaviour bound there is nobody to forward to, so the base answers that the
    // command is not supported instead of claiming success.
    EXPECT_EQ(base.stopSimulation(), eslapi::VEXI_STATUS_CmdNotSupported);
    // There is no result to compare. The check is that the call returns although simShutdown is
    // unbound.
    base.forwardSimShutdown();
    // The handlers the engine and the component would call are bound on the base's own ports.
    EXPECT_FALSE(base.vexiExecPort().callbackModeChangeRun.isUnbound());
    EXPECT_FALSE(base.vexiExecPort().callbackMessage.isUnbound());
    EXPECT_FALSE(base.vexiPort().vexiRefresh.isUnbound());
    EXPECT_FALSE(base.vexiPort().simShutdown.isUnbound());
}

TEST(VEXIBaseCore, FanOutAnswersWithoutClients)
{
    kl::VEXIBase base;
    kl::VEXIBase::CallbackObj& callbacks = base.callbackObj();
    // The preset text shows later that a bypass or lookup nobody serves leaves the caller's
    // response buffer as it was.
    char response[8] = "keep";
    // Each callback has its own answer for an empty client list: all bits set for a failed open, 0
    // for close and bypass, and 1 for a symbol that was not found. Callers can therefore tell a
    // missing client from a successful open or lookup.
    EXPECT_EQ(callbacks.appliOpen("f", "r"), 0xFFFFFFFFu);
    EXPECT_EQ(callbacks.appliClose(1), 0u);
    EXPECT_EQ(callbacks.lookupSymbol(4, "main", sizeof response, response), 1u);
    EXPECT_EQ(callbacks.bypass(4, "ping", sizeof response, response), 0u);
    EXPECT_STREQ(response, "keep");
    // The count keeps its 77 because nobody took the output, so a caller has to initialise the
    // variable before the call.
    uint32_t actual = 77;
    callbacks.appliOutput(1, 2, &actual, "hi");
    EXPECT_EQ(actual, 77u);
}

// One row of the combination tables. The number of calls matters as much as the result, since it
// shows whether the walk stopped after the first client or went on to the second.
struct FanOutCase {
    const char* name;
    uint32_t firstAnswer;
    uint32_t secondAnswer;
    uint32_t expected;
    size_t calls;
};

TEST(VEXIBaseCore, ResultsOfTwoClientsCombinePerCallback)
{
    // Bypass asks both clients and keeps the last non-zero answer: 5 then 0 stays 5, while 3 then
    // 4 becomes 4. A zero therefore never hides an earlier client's answer.
    const FanOutCase bypassCases[] = {
        {"5 then 0", 5, 0, 5, 2}, {"0 then 7", 0, 7, 7, 2}, {"3 then 4", 3, 4, 4, 2}, {"0 then 0", 0, 0, 0, 2}};
    // For a symbol lookup 0 means found and ends the walk, so 0 then 4 makes one call. Otherwise
    // the walk goes on and the latest failure is returned: 4 then 6 gives 6 after two calls.
    const FanOutCase lookupCases[] = {{"0 then 4", 0, 4, 0, 1}, {"4 then 0", 4, 0, 0, 2}, {"4 then 6", 4, 6, 6, 2}};
    // Opening is left to the first client that enabled it, whatever it answers. With 3 then 9 the
    // result is 3 and the second client is never asked, so a file is not opened twice.
    const FanOutCase openCases[] = {{"3 then 9", 3, 9, 3, 1}};
    // Closing follows the same rule as opening, which sends it to the client that did the opening
    // as long as the list is unchanged.
    const FanOutCase closeCases[] = {{"2 then 9", 2, 9, 2, 1}};
    // appliInput returns nothing, so the answers are unused here. The expected 0 is what the
    // calling lambda below produces when the count came back as 1.
    const FanOutCase inputCases[] = {{"first only", 0, 0, 0, 1}};

    // Runs one row against a new base: answer plants a value in each client, and call triggers the
    // fan-out and hands back its result. Passing both as functions lets one body serve five
    // callbacks with different signatures.
    auto run = [](const FanOutCase& c, VEXICallbackKind_t kind, const std::function<void(Client&, uint32_t)>& answer,
                  const std::function<uint32_t(kl::VEXIBase::CallbackObj&)>& call) {
        Strings log;
        kl::VEXIBase base;
        Client first("a", log), second("b", log), disabled("off", log);
        answer(first, c.firstAnswer);
        answer(second, c.secondAnswer);
        // The value 99 appears in no row's expected result, so it would show up at once if the
        // disabled client were asked.
        answer(disabled, 99);
        EXPECT_EQ(base.VEXIXfaceAddCallback(&first, flags({kind}).c_str()), eslapi::VEXI_STATUS_OK);
        // This client is registered between the other two and enabled for another kind, so the
        // walk has to skip an entry in the middle without stopping there.
        EXPECT_EQ(base.VEXIXfaceAddCallback(&disabled, flags({eslapi::VEXI_CB_Reset}).c_str()), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(base.VEXIXfaceAddCallback(&second, flags({kind}).c_str()), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(call(base.callbackObj()), c.expected) << c.name;
        // The three clients share one log, so a call that wrongly reached the disabled one would
        // also raise this count.
        EXPECT_EQ(log.size(), c.calls) << c.name;
    };
    char response[8];
    for (const FanOutCase& c : bypassCases)
        run(
            c, eslapi::VEXI_CB_Bypass, [](Client& cl, uint32_t a) { cl.bypassAnswer = a; },
            [&](kl::VEXIBase::CallbackObj& cb) { return cb.bypass(3, "cmd", sizeof response, response); });
    for (const FanOutCase& c : lookupCases)
        run(
            c, eslapi::VEXI_CB_LookupSymbol, [](Client& cl, uint32_t a) { cl.lookupAnswer = a; },
            [&](kl::VEXIBase::CallbackObj& cb) { return cb.lookupSymbol(4, "main", sizeof response, response); });
    for (const FanOutCase& c : openCases)
        run(
            c, eslapi::VEXI_CB_AppliOpen, [](Client& cl, uint32_t a) { cl.openAnswer = a; },
            [](kl::VEXIBase::CallbackObj& cb) { return cb.appliOpen("f", "r"); });
    for (const FanOutCase& c : closeCases)
        run(
            c, eslapi::VEXI_CB_AppliClose, [](Client& cl, uint32_t a) { cl.closeAnswer = a; },
            [](kl::VEXIBase::CallbackObj& cb) { return cb.appliClose(2); });
    for (const FanOutCase& c : inputCases)
        run(
            c, eslapi::VEXI_CB_AppliInput, [](Client&, uint32_t) {},
            [](kl::VEXIBase::CallbackObj& cb) {
                // Starting at 0 makes the client's written 1 visible. The lambda turns that into 0
                // for success and 1 for failure to fit the table's result column.
                uint32_t actual = 0;
                char buffer[4];
                cb.appliInput(0, sizeof buffer, &actual, buffer);
                return actual == 1 ? 0u : 1u;
            });
}

TEST(VEXIBaseCore, EachCallbackReachesTheClientsThatEnabledItsKind)
{
    Strings log;
    kl::VEXIBase base;
    Client all("all", log), none("none", log);
    base.VEXIXfaceAddCallback(&all, allFlags().c_str());
    // Being registered is not enough to be called: this client is on the list with every kind off
    // and must leave no entry.
    base.VEXIXfaceAddCallback(&none, flags({}).c_str());
    kl::VEXIBase::CallbackObj& cb = base.callbackObj();
    char buffer[8] = {};
    uint32_t actual = 0;
    char response[8];

    cb.appliOpen("f", "rb");
    // A null text is dropped before any client sees it. Of the sixteen calls in this block, the
    // five with a null pointer leave no entry, which is why the expected log has eleven.
    cb.appliOpen(nullptr, "rb");
    cb.appliInput(0, 8, &actual, buffer);
    // Without a place for the count the input request is not forwarded, so actual keeps the 1 from
    // the call before.
    cb.appliInput(0, 8, nullptr, buffer);
    cb.appliClose(3);
    cb.doString("text");
    cb.doString(nullptr);
    cb.reset(0);
    cb.cycleTick();
    cb.killInterface();
    cb.bypass(2, "go", sizeof response, response);
    cb.bypass(2, nullptr, sizeof response, response);
    cb.lookupSymbol(1, "x", sizeof response, response);
    cb.lookupSymbol(1, nullptr, sizeof response, response);
    cb.refresh(4);
    // modeChange called on the callback object goes straight to the clients. Informing the
    // component as well is the work of notifyModeChange, covered further down.
    cb.modeChange(2, 9);
    EXPECT_EQ(log, (Strings{"all.appliOpen:f,rb", "all.appliInput:0,8", "all.appliClose:3", "all.doString:text",
                            "all.reset:0", "all.cycleTick:", "all.killInterface:", "all.bypass:go",
                            "all.lookupSymbol:x", "all.refresh:4", "all.modeChange:2,9"}));
    EXPECT_EQ(actual, 1u);
}

TEST(VEXIBaseCore, ProgramOutputGoesToOutputClientsOrAsTextToStringClients)
{
    // One row holds the enabled kinds, the stream, the expected log and the count the caller sees
    // afterwards.
    struct Case {
        const char* name;
        std::string enable;
        uint32_t stream;
        Strings expected;
        uint32_t actual;
    };
    // Text clients stand in for output clients on streams 1 and 2, and then the whole count of 5
    // is reported as taken. A client with both kinds enabled gets the output once, as appliOutput,
    // and its own count of 3 is kept. Stream 3 is dropped even with all kinds enabled. Where
    // nobody is reached the caller's 77 stays.
    const Case cases[] = {
        {"text only, stream 1", flags({eslapi::VEXI_CB_String}), 1, {"c.doString:hello"}, 5},
        {"text only, stream 2", flags({eslapi::VEXI_CB_String}), 2, {"c.doString:hello"}, 5},
        {"stream 3 reaches nobody", allFlags(), 3, {}, 77},
        {"output client only",
         flags({eslapi::VEXI_CB_AppliOutput, eslapi::VEXI_CB_String}),
         1,
         {"c.appliOutput:1,hello"},
         3},
        {"no text client", flags({eslapi::VEXI_CB_Reset}), 1, {}, 77},
    };
    for (const Case& c : cases) {
        Strings log;
        kl::VEXIBase base;
        Client client("c", log);
        // The client claims 3 of the 5 characters, so the count shows whether it came from the
        // client or was filled in by the fan-out for a text client.
        client.outputTaken = 3;
        base.VEXIXfaceAddCallback(&client, c.enable.c_str());
        uint32_t actual = 77;
        // The text is not terminated after the count: the copy must stop there.
        base.callbackObj().appliOutput(c.stream, 5, &actual, "hello world");
        EXPECT_EQ(log, c.expected) << c.name;
        EXPECT_EQ(actual, c.actual) << c.name;
    }
}

TEST(VEXIBaseCore, ClientsAreAddedOnceAndRemovedByPointer)
{
    Strings log;
    kl::VEXIBase base;
    Client client("c", log), stranger("s", log);
    // Both arguments of an add are required, and a null in either place is refused without
    // changing the list.
    EXPECT_EQ(base.VEXIXfaceAddCallback(nullptr, allFlags().c_str()), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIXfaceAddCallback(&client, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIXfaceAddCallback(&client, flags({eslapi::VEXI_CB_String}).c_str()), eslapi::VEXI_STATUS_OK);
    // Adding the same pointer again replaces its flags instead of making a second entry.
    // Afterwards the text is ignored and the reset arrives once, which would fail if the old flags
    // were kept or the client were listed twice.
    EXPECT_EQ(base.VEXIXfaceAddCallback(&client, flags({eslapi::VEXI_CB_Reset}).c_str()), eslapi::VEXI_STATUS_OK);
    base.callbackObj().doString("ignored");
    base.callbackObj().reset(0);
    EXPECT_EQ(log, Strings{"c.reset:0"});

    // Removing null gives a different status from removing an unknown pointer, and also from
    // adding null. Callers that compare statuses rely on the difference.
    EXPECT_EQ(base.VEXIXfaceRemoveCallback(nullptr), eslapi::VEXI_STATUS_ArgNotSupported);
    EXPECT_EQ(base.VEXIXfaceRemoveCallback(&stranger), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIXfaceRemoveCallback(&client), eslapi::VEXI_STATUS_OK);
    // The first removal took the entry off the list, so the same pointer is now as unknown as the
    // stranger's.
    EXPECT_EQ(base.VEXIXfaceRemoveCallback(&client), eslapi::VEXI_STATUS_IllegalArgument);
    base.callbackObj().reset(1);
    EXPECT_EQ(log, Strings{"c.reset:0"});
}

TEST(VEXIBaseCore, ClientsChangedInsideACallbackTakeEffectSafely)
{
    Strings log;
    kl::VEXIBase base;
    const std::string text = flags({eslapi::VEXI_CB_String});
    Client first("a", log), second("b", log), late("late", log);
    // The vector owns the extra clients until the test ends, so the pointers registered with the
    // base stay valid for the second fan-out. Growing the vector moves the unique_ptrs but not the
    // clients they own.
    std::vector<std::unique_ptr<Client>> crowd;
    first.onString = [&] {
        // A filled crowd means the changes have already been made, so a second call would do
        // nothing. This keeps the edits to a single round.
        if (!crowd.empty())
            return;
        // Enough additions to move the list while it is walked; b goes, late comes.
        EXPECT_EQ(base.VEXIXfaceRemoveCallback(&second), eslapi::VEXI_STATUS_OK);
        // The removal counts at once for further calls, even though the walk that is in progress
        // has not finished.
        EXPECT_EQ(base.VEXIXfaceRemoveCallback(&second), eslapi::VEXI_STATUS_IllegalArgument);
        EXPECT_EQ(base.VEXIXfaceAddCallback(&late, text.c_str()), eslapi::VEXI_STATUS_OK);
        // These clients enable only the reset kind, so they enlarge the list without adding text
        // entries to the log.
        for (int i = 0; i < 40; ++i) {
            crowd.push_back(std::make_unique<Client>("crowd", log));
            base.VEXIXfaceAddCallback(crowd.back().get(), flags({eslapi::VEXI_CB_Reset}).c_str());
        }
        // A removed client may come back; it counts as added now.
        EXPECT_EQ(base.VEXIXfaceAddCallback(&second, text.c_str()), eslapi::VEXI_STATUS_OK);
        // A client may remove itself while its own callback is running. The walk then has to go on
        // without using the entry it came from.
        EXPECT_EQ(base.VEXIXfaceRemoveCallback(&first), eslapi::VEXI_STATUS_OK);
    };
    base.VEXIXfaceAddCallback(&first, text.c_str());
    base.VEXIXfaceAddCallback(&second, text.c_str());

    base.callbackObj().doString("one");
    // Neither the new client nor the one removed and added again hears the text that was being
    // delivered when the changes were made.
    EXPECT_EQ(log, Strings{"a.doString:one"});
    log.clear();
    base.callbackObj().doString("two");
    // The order follows the additions made inside the callback: late was added before b came back,
    // so it is called first. The first client is gone because it removed itself.
    EXPECT_EQ(log, (Strings{"late.doString:two", "b.doString:two"}));
    EXPECT_EQ(base.VEXIXfaceRemoveCallback(&first), eslapi::VEXI_STATUS_IllegalArgument);
}

// A client that only counts its texts; safe to call from several threads.
class CountingClient : public Client {
public:
    // The base class is initialised before unused_, so the reference is bound to a member that is
    // not constructed yet. That works because the Client constructor only stores the reference and
    // does not touch the log.
    CountingClient() : Client("n", unused_) {}
    // This replaces the logging version completely. The plain string vector behind note() is not
    // protected against use from two threads, while the atomic counter is.
    void doString(const char*) override { ++texts; }
    std::atomic<int> texts{0};

private:
    Strings unused_;
};

TEST(VEXIBaseCore, FanOutsAndClientChangesFromTwoThreadsExcludeEachOther)
{
    kl::VEXIBase base;
    const std::string text = flags({eslapi::VEXI_CB_String});
    CountingClient steady, coming;
    base.VEXIXfaceAddCallback(&steady, text.c_str());
    // One thread adds and removes a client 500 times while the main thread sends 500 texts. Both
    // work on the same client list, so the base has to keep a change from happening in the middle
    // of a walk.
    std::thread changer([&] {
        for (int i = 0; i < 500; ++i) {
            base.VEXIXfaceAddCallback(&coming, text.c_str());
            base.VEXIXfaceRemoveCallback(&coming);
        }
    });
    for (int i = 0; i < 500; ++i)
        base.callbackObj().doString("tick");
    // Joining before the checks makes sure the last removal has happened and that the thread no
    // longer uses its references to the locals.
    changer.join();
    // The steady client is on the list throughout, so it must hear each of the 500 texts no matter
    // how the other thread is scheduled.
    EXPECT_EQ(steady.texts.load(), 500);
    // How many texts the changing client hears depends on timing, anything from none to all of
    // them. More than 500 would mean that one fan-out called it twice.
    EXPECT_LE(coming.texts.load(), 500);
    // The thread's last step was a removal, so the client must be unknown by now.
    EXPECT_EQ(base.VEXIXfaceRemoveCallback(&coming), eslapi::VEXI_STATUS_IllegalArgument);
}

TEST(VEXIBaseCore, NotificationsBecomeModeChangesForTheComponentAndTheClients)
{
    Strings log;
    TestBase base;
    // Stands for the component on the user port. It writes to the same log as the clients, which
    // makes the order between component and clients part of what is checked.
    struct Component {
        Strings& log;
        void modeChange(uint32_t mode, uint32_t bpt)
        {
            log.push_back("component:" + std::to_string(mode) + "," + std::to_string(bpt));
        }
    } component{log};
    // The base reports mode changes through this port behaviour, separately from the list of
    // debugger clients.
    kl::bindMemberBehaviour<&Component::modeChange>(base.userPort().callbackModeChange, &component);

    // Without any client the component still hears of every change.
    base.notifyRunning();
    base.notifyStopped();
    // Running is reported as mode 1 and stopped as mode 0, both with breakpoint number 0.
    EXPECT_EQ(log, (Strings{"component:1,0", "component:0,0"}));
    log.clear();

    Client client("c", log);
    base.VEXIXfaceAddCallback(&client, flags({eslapi::VEXI_CB_ModeChange, eslapi::VEXI_CB_KillInterface}).c_str());
    // From here the changes arrive through the port an engine would use. They must give the same
    // modes as the direct notify calls above.
    base.vexiExecPort().callbackModeChangeRun();
    base.vexiExecPort().callbackModeChangeStop();
    // A reset becomes mode 5 with breakpoint number 0. The level 7 is not passed on, and no reset
    // callback is involved.
    base.vexiExecPort().callbackReset(7);
    // A general mode change keeps both numbers, so a stop at a breakpoint reaches everyone with
    // the breakpoint's number, here 12.
    base.notifyModeChange(2, 12);
    base.vexiExecPort().callbackKillInterface();
    // For each change the component hears first and the client second. The kill request ends the
    // list with an entry for the client alone.
    EXPECT_EQ(log, (Strings{"component:1,0", "c.modeChange:1,0", "component:0,0", "c.modeChange:0,0", "component:5,0",
                            "c.modeChange:5,0", "component:2,12", "c.modeChange:2,12", "c.killInterface:"}));
}

TEST(VEXIBaseCore, MessagesReachOnlyTextClients)
{
    Strings log;
    kl::VEXIBase base;
    Client quiet("q", log);
    // This client is registered but not for texts, so the first message has no reader and is
    // dropped instead of being kept for later.
    base.VEXIXfaceAddCallback(&quiet, flags({eslapi::VEXI_CB_ModeChange}).c_str());
    base.vexiExecPort().callbackMessage("nobody");
    EXPECT_TRUE(log.empty());
    Client reader("r", log);
    base.VEXIXfaceAddCallback(&reader, flags({eslapi::VEXI_CB_String}).c_str());
    base.vexiExecPort().callbackMessage("hello");
    // The reader gets the second message only. The one sent before it was added is not delivered
    // afterwards.
    EXPECT_EQ(log, Strings{"r.doString:hello"});
}

TEST(VEXIBaseCore, ARefreshIsDeliveredOnceAndOnlyWhileStopped)
{
    // Each row sets what the engine answers to the mode query and which refresh entries the client
    // may then log.
    struct Case {
        const char* name;
        eslapi::VEXIReturn_t status;
        uint32_t mode;
        Strings expected;
    };
    // A refresh goes out only when the query succeeds and the mode is 0. The last row keeps mode 0
    // but lets the query fail, so a base that looked at the mode without checking the status would
    // be caught.
    const Case cases[] = {
        {"stopped", eslapi::VEXI_STATUS_OK, 0, {"c.refresh:3"}},
        {"running", eslapi::VEXI_STATUS_OK, 1, {}},
        {"no engine mode", eslapi::VEXI_STATUS_CmdNotSupported, 0, {}},
    };
    for (const Case& c : cases) {
        Strings log;
        TestBase base;
        base.modeStatus = c.status;
        base.mode_ = c.mode;
        Client client("c", log);
        // A client whose refresh asks for another one gets no second delivery.
        client.onRefresh = [&] { base.notifyRefresh(9); };
        base.VEXIXfaceAddCallback(&client, flags({eslapi::VEXI_CB_Refresh}).c_str());

        // The component asks through its own port, connected to the base's.
        kl::VEXIProtocol componentPort;
        base.vexiPort().connect(&componentPort);
        componentPort.vexiRefresh(3);
        // In the stopped case the nested request for reason 9 must leave no entry, so the log
        // holds reason 3 alone.
        EXPECT_EQ(log, c.expected) << c.name;
        // A nested request is turned away before the engine is asked, so the count stays at 1 in
        // the stopped case as well. In the other rows no client is called and the single query
        // comes from the outer request.
        EXPECT_EQ(base.modeQueries, 1) << c.name;
        // The guard is released: the next refresh is asked about again.
        base.notifyRefresh(3);
        // The count goes up in all three rows, so the guard must be released also when the mode
        // query failed or the engine was running.
        EXPECT_EQ(base.modeQueries, 2) << c.name;
    }
}

TEST(VEXIBaseCore, ErrorsAreKeptUntilReadAndWarningsGoToTextClients)
{
    Strings log;
    kl::VEXIBase base;
    Client client("c", log);
    base.VEXIXfaceAddCallback(&client, flags({eslapi::VEXI_CB_String}).c_str());
    base.reportWarning("%d left", 3);
    // A warning is sent to the text clients at once with its own prefix and does not wait to be
    // fetched, unlike an error.
    EXPECT_EQ(log, Strings{"c.doString:Warning: 3 left"});

    base.reportError("first");
    // The later error replaces the earlier one. One text is held at a time, and "first" never
    // appears in what is read below.
    base.reportError("bad id %u", 12u);
    // The text is 24 characters long: a prefix of 15 and the formatted message of 9.
    const std::string expected = "Error in VEXI: bad id 12";
    char buffer[64];
    // Filling the buffer with a known letter shows how far each read writes, terminator included.
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t length = 0;
    // A buffer the text fills gets no terminator and leaves the text for a larger one.
    ASSERT_EQ(base.VEXIXfaceGetError(10, &length, buffer), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(length, 10u);
    // Ten characters are copied and the eleventh byte is still the filler, so nothing is written
    // past the size the caller gave.
    EXPECT_EQ(std::string(buffer, 11), expected.substr(0, 10) + "x");
    // A buffer of exactly 24 still has no room for a terminator. The whole text is copied, yet it
    // counts as filled and the text is kept, so the caller has to use the returned length and not
    // look for a terminator.
    ASSERT_EQ(base.VEXIXfaceGetError(static_cast<uint32_t>(expected.size()), &length, buffer), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(std::string(buffer, length), expected);
    // With room to spare the text gets its terminator, and this read uses it up.
    ASSERT_EQ(base.VEXIXfaceGetError(sizeof buffer, &length, buffer), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(std::string(buffer), expected);
    // Reading again succeeds with length 0 and an empty text, so having no error is not itself an
    // error.
    ASSERT_EQ(base.VEXIXfaceGetError(sizeof buffer, &length, buffer), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(buffer, "");

    // Long texts are cut at 1024 characters, prefix included.
    base.reportError("%s", std::string(2000, 'e').c_str());
    // The buffer is far larger than the limit, so the 1024 measured below comes from the base and
    // not from the caller's size.
    std::vector<char> large(4096);
    ASSERT_EQ(base.VEXIXfaceGetError(static_cast<uint32_t>(large.size()), &length, large.data()),
              eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(length, 1024u);
    base.reportWarning("%s", std::string(2000, 'w').c_str());
    // The log entry puts the client's own "c.doString:" in front, so that part is added to the
    // limit of 1024 before comparing.
    EXPECT_EQ(log.back().size(), std::string("c.doString:").size() + 1024);
}

TEST(VEXIBaseCore, AccessResultsMapToStatusesAndUnknownOnesAreReported)
{
    // Results from 0 to 11 have the same numbers as the statuses and pass through unchanged. 12 is
    // the first value outside the range.
    for (uint32_t result = 0; result <= 11; ++result)
        EXPECT_EQ(kl::VEXIBase::AccessFuncResultToVexiStatus(result), result);
    // The capture covers only the two calls with unknown results and takes what is written to
    // descriptor 2, the standard error stream.
    testsupport::OutputCapture err(2);
    EXPECT_EQ(kl::VEXIBase::AccessFuncResultToVexiStatus(12), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(kl::VEXIBase::AccessFuncResultToVexiStatus(0xFFFFFFFFu), eslapi::VEXI_STATUS_GeneralError);
    // The value is printed as a signed number, so 0xFFFFFFFF appears as -1. Changing the format to
    // unsigned would change this message.
    EXPECT_EQ(err.stop(), "VEXIBase::AccessFuncResultToVexiStatus(): unknown AccessFuncResult value '12'\n"
                          "VEXIBase::AccessFuncResultToVexiStatus(): unknown AccessFuncResult value '-1'\n");
}

// An engine stand-in publishing the two execution ports; its runRunnable runs the work on a thread of its own.
class FakeEngine : public kl::ComponentWithPorts {
public:
    // The behaviours are bound before the ports are published, so a base that connects finds them
    // ready. The names "vexiExec" and "simExec" are part of the contract: a component that
    // publishes neither leaves the base unconnected, as a later test shows.
    FakeEngine() : ComponentWithPorts("engine")
    {
        kl::bindMemberBehaviour<&FakeEngine::proxyingOK>(vexiExec.getProxyingOK, this);
        kl::bindMemberBehaviour<&FakeEngine::runRunnable>(vexiExec.runRunnable, this);
        kl::bindMemberBehaviour<&FakeEngine::stop>(simExec.stop, this);
        kl::bindMemberBehaviour<&FakeEngine::shutdown>(simExec.simShutdown, this);
        publishPeerPort("vexiExec", &vexiExec);
        publishPeerPort("simExec", &simExec);
    }
    // The base asks this to decide whether work has to be handed over. With false it runs the work
    // on the calling thread and runRunnable is not used.
    bool proxyingOK() { return proxying; }
    eslapi::VEXIReturn_t runRunnable(kl::Runnable& runnable)
    {
        // Counted before the refusal is looked at, so a hand-off that is turned away is counted
        // too.
        ++handedOver;
        // With skipRun set and no refusal this returns OK although nothing ran, which imitates an
        // engine that loses the work silently.
        if (refusal != eslapi::VEXI_STATUS_OK || skipRun)
            return refusal;
        // The caller waits in join, so the runnable and the buffers it points to stay alive while
        // the other thread uses them. The calling thread still exists at that time, so the two
        // thread ids must differ.
        std::thread simulation([&] { runnable.run(); });
        simulation.join();
        return eslapi::VEXI_STATUS_OK;
    }
    void stop() { log.push_back("stop"); }
    void shutdown() { log.push_back("simShutdown"); }

    // These are the engine's ends of the two ports. Tests also call behaviours on vexiExec
    // directly to play the engine's notifications towards the bases.
    kl::VEXIExecutionControlProtocolKilnMaker vexiExec;
    kl::SimExecutionControlProtocolKilnMake simExec;
    bool proxying = true;
    bool skipRun = false;
    eslapi::VEXIReturn_t refusal = eslapi::VEXI_STATUS_OK;
    int handedOver = 0;
    Strings log;
};

// Implementations that record where they ran and answer 6, so that a status shows where it came from.
class ThreadRecordingBase : public TestBase {
public:
    using TestBase::TestBase;

    // Writes both outputs, so a test can see whether the implementation touched the caller's
    // buffers. The unusual status has to travel back through the runnable unchanged.
    eslapi::VEXIReturn_t memReadImpl(eslapi::VEXIAddrComplete_t, uint32_t units, uint32_t, uint8_t* data,
                                     uint32_t* actual, uint8_t) override
    {
        note("memRead");
        data[0] = 0x5A;
        *actual = units;
        return eslapi::VEXI_STATUS_InsufficientResources;
    }
    eslapi::VEXIReturn_t memWriteImpl(eslapi::VEXIAddrComplete_t, uint32_t units, uint32_t, const uint8_t*,
                                      uint32_t* actual, uint8_t) override
    {
        note("memWrite");
        *actual = units;
        return eslapi::VEXI_STATUS_InsufficientResources;
    }
    eslapi::VEXIReturn_t loadApplicationImpl(const char* file, bool, bool, const char*) override
    {
        note(std::string("load ") + file);
        return eslapi::VEXI_STATUS_InsufficientResources;
    }
    // Logs exactly length characters of the command and marks the first byte of the response,
    // which a refused hand-off must leave alone.
    eslapi::VEXIReturn_t handleBypassCommand(uint32_t length, const char* command, uint32_t, char* response) override
    {
        note("bypass " + std::string(command, length));
        response[0] = 'R';
        return eslapi::VEXI_STATUS_InsufficientResources;
    }

    Strings calls;
    // Runs parallel to calls: the entry at an index is the id of the thread that made the call at
    // the same index.
    std::vector<uint32_t> threads;

private:
    void note(const std::string& call)
    {
        calls.push_back(call);
        // The id is taken inside the implementation, so it names the thread that did the work and
        // not the one that asked for it.
        threads.push_back(kl::platform::currentThreadId());
    }
};

// One debugger call with the log entry its implementation must leave. The movable flag says
// whether the call goes to the engine when proxying is on; the others stay on the caller's thread.
struct HandOffCase {
    const char* name;
    std::function<eslapi::VEXIReturn_t(kl::VEXIBase&, uint8_t*, uint32_t*, char*)> call;
    const char* implementation;
    bool movable;
};

const std::vector<HandOffCase>& handOffCases()
{
    // The address is static so that the lambdas below can use it without capturing anything. It
    // also lives as long as the static table that refers to it.
    static const eslapi::VEXIAddrComplete_t address{0, {1, 0x100}};
    static const std::vector<HandOffCase> cases = {
        {"memory read",
         [](kl::VEXIBase& b, uint8_t* data, uint32_t* actual, char*) {
             return b.VEXIMemRead(address, 4, 1, data, actual, 0);
         },
         "memRead", true},
        {"memory write",
         [](kl::VEXIBase& b, uint8_t* data, uint32_t* actual, char*) {
             return b.VEXIMemWrite(address, 4, 1, data, actual, 1);
         },
         "memWrite", true},
        {"application load",
         [](kl::VEXIBase& b, uint8_t*, uint32_t*, char*) {
             return b.VEXIExecLoadApplication("a.elf", true, false, nullptr);
         },
         "load a.elf", true},
        {"LoadApp: with a file",
         [](kl::VEXIBase& b, uint8_t*, uint32_t*, char* response) {
             // The length 9 is one more than the prefix "LoadApp:", so there is a file to load and
             // the command is handed over like an application load.
             return b.VEXIXfaceBypass(9, "LoadApp:x", 8, response);
         },
         "bypass LoadApp:x", true},
        {"bare LoadApp:",
         [](kl::VEXIBase& b, uint8_t*, uint32_t*, char* response) {
             // Here the length is just the 8 characters of the prefix. With nothing after the
             // colon there is nothing to load, and the command is handled directly.
             return b.VEXIXfaceBypass(8, "LoadApp:", 8, response);
         },
         "bypass LoadApp:", false},
        {"GetProperty:",
         [](kl::VEXIBase& b, uint8_t*, uint32_t*, char* response) {
             // A bypass command with another prefix stays on the caller's thread even though text
             // follows its colon, so the prefix decides and not the length alone.
             return b.VEXIXfaceBypass(14, "GetProperty:ab", 8, response);
         },
         "bypass GetProperty:ab", false},
    };
    return cases;
}

TEST(VEXIBaseCore, WithProxyingTheWorkRunsWhereTheEngineRunsIt)
{
    const uint32_t caller = kl::platform::currentThreadId();
    // The same table runs with proxying on and off. An attached engine that declines proxying must
    // give the same results as a direct call.
    for (const bool proxying : {true, false}) {
        for (const HandOffCase& c : handOffCases()) {
            FakeEngine engine;
            engine.proxying = proxying;
            ThreadRecordingBase base("c", &engine);
            uint8_t data[4] = {};
            uint32_t actual = 0;
            char response[8] = {};
            // The status comes from the implementation, so it shows that the answer made its way
            // back even when the work ran on another thread.
            EXPECT_EQ(c.call(base, data, &actual, response), eslapi::VEXI_STATUS_InsufficientResources) << c.name;
            // This has to stop the test on a mismatch, because threads[0] is read below and would
            // not exist if nothing had been called.
            ASSERT_EQ(base.calls, Strings{c.implementation}) << c.name;
            // Both conditions are needed for a move. For the bare "LoadApp:" this is false even
            // with proxying on, so no hand-off may be counted.
            const bool moved = proxying && c.movable;
            EXPECT_EQ(engine.handedOver, moved ? 1 : 0) << c.name;
            // Compares two truth values: the ids must differ when the work was moved and must be
            // equal when it was not.
            EXPECT_EQ(base.threads[0] != caller, moved) << c.name << (proxying ? " proxied" : " direct");
        }
    }
}

TEST(VEXIBaseCore, WithoutAnEngineEveryCallIsDirect)
{
    const uint32_t caller = kl::platform::currentThreadId();
    for (const HandOffCase& c : handOffCases()) {
        // No engine is given, so there is no proxying behaviour to ask, and the movable cases have
        // to run on the calling thread as well.
        ThreadRecordingBase base;
        uint8_t data[4] = {};
        uint32_t actual = 0;
        char response[8] = {};
        EXPECT_EQ(c.call(base, data, &actual, response), eslapi::VEXI_STATUS_InsufficientResources) << c.name;
        ASSERT_EQ(base.calls, Strings{c.implementation}) << c.name;
        EXPECT_EQ(base.threads[0], caller) << c.name;
    }
}

TEST(VEXIBaseCore, ARefusedHandOffAnswersTheRefusalAndLeavesTheBuffersAlone)
{
    struct Refusal {
        const char* name;
        eslapi::VEXIReturn_t status;
        bool skipRun;
    };
    // An engine answering 0 without running the work still gives the runnable's own busy answer.
    const Refusal refusals[] = {{"busy", eslapi::VEXI_STATUS_TargetBusy, false},
                                {"not responding", eslapi::VEXI_STATUS_TargetNotResponding, false},
                                {"silently dropped", eslapi::VEXI_STATUS_OK, true}};
    for (const Refusal& r : refusals) {
        for (const HandOffCase& c : handOffCases()) {
            // Calls that are never handed over cannot be refused. They would run directly and fail
            // the checks for an empty log.
            if (!c.movable)
                continue;
            FakeEngine engine;
            engine.refusal = r.status;
            engine.skipRun = r.skipRun;
            ThreadRecordingBase base("c", &engine);
            // The starting values differ from what the implementations write, so 0x5A in the data,
            // 4 in the count or an R in the response would show that the work ran after all.
            uint8_t data[4] = {1, 2, 3, 4};
            uint32_t actual = 99;
            char response[8] = "resp";
            // For the dropped work the engine's OK must not reach the debugger. The runnable still
            // holds its starting result, busy, and that is what the caller gets.
            const eslapi::VEXIReturn_t expected = r.skipRun ? eslapi::VEXI_STATUS_TargetBusy : r.status;
            EXPECT_EQ(c.call(base, data, &actual, response), expected) << c.name << ", " << r.name;
            // A refusal is final: the base must not fall back to running the work on the caller's
            // thread.
            EXPECT_TRUE(base.calls.empty()) << c.name << ", " << r.name;
            EXPECT_EQ(data[0], 1) << c.name;
            EXPECT_EQ(actual, 99u) << c.name;
            EXPECT_STREQ(response, "resp") << c.name;
        }
    }
}

TEST(VEXIBaseCore, RunnablesStartBusyAndKeepTheImplementationsAnswer)
{
    ThreadRecordingBase base;
    uint8_t data[4] = {};
    uint32_t actual = 0;
    kl::VEXIMemReadRunnable runnable(&base, eslapi::VEXIAddrComplete_t{0, {0, 0}}, 2, 1, data, &actual, 0);
    // Until run() has been called the result is busy, so work that was never executed cannot be
    // taken for a success.
    EXPECT_EQ(runnable.result(), eslapi::VEXI_STATUS_TargetBusy);
    // run() returns the implementation's status and also keeps it, so the caller can ask for it
    // later through result().
    EXPECT_EQ(runnable.run(), eslapi::VEXI_STATUS_InsufficientResources);
    EXPECT_EQ(runnable.result(), eslapi::VEXI_STATUS_InsufficientResources);
    // The implementation reports the units it was given, so the 2 shows that the arguments and
    // output pointers stored in the runnable are the ones passed on.
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(data[0], 0x5A);
}

TEST(VEXIBaseCore, AnEngineServesStopShutdownAndTheModeCallbacks)
{
    Strings log;
    FakeEngine engine;
    kl::VEXIBase base("c", &engine);
    Client client("c", log);
    base.VEXIXfaceAddCallback(&client, flags({eslapi::VEXI_CB_ModeChange}).c_str());

    // The OK comes from the base once the engine's stop behaviour is bound, as stop() itself
    // returns nothing.
    EXPECT_EQ(base.stopSimulation(), eslapi::VEXI_STATUS_OK);
    kl::VEXIProtocol componentPort;
    base.vexiPort().connect(&componentPort);
    // The request passes through two ports: from the component's port to the base, and from the
    // base to the engine's simShutdown.
    componentPort.simShutdown();
    EXPECT_EQ(engine.log, (Strings{"stop", "simShutdown"}));

    // Here the direction is reversed. The engine calls behaviours on its own end of the port and
    // the base turns them into mode changes for the client, with 5 for the reset.
    engine.vexiExec.callbackModeChangeRun();
    engine.vexiExec.callbackReset(0);
    EXPECT_EQ(log, (Strings{"c.modeChange:1,0", "c.modeChange:5,0"}));
}

TEST(VEXIBaseCore, ADestroyedBaseLeavesTheEnginesOtherBasesServed)
{
    Strings log;
    FakeEngine engine;
    // Both bases connect to the same engine port, so one notification from the engine has to reach
    // each of them.
    kl::VEXIBase staying("a", &engine);
    Client client("a", log);
    staying.VEXIXfaceAddCallback(&client, flags({eslapi::VEXI_CB_ModeChange}).c_str());
    {
        kl::VEXIBase leaving("b", &engine);
        Client other("b", log);
        leaving.VEXIXfaceAddCallback(&other, flags({eslapi::VEXI_CB_ModeChange}).c_str());
        // Sent while both bases exist, this gives one entry for each, in the order in which the
        // bases were connected.
        engine.vexiExec.callbackModeChangeStop();
    }
    // By now the inner base is destroyed and must have detached from the engine's port, otherwise
    // this call would run into a dead object. The remaining base still has to be served.
    engine.vexiExec.callbackModeChangeRun();
    EXPECT_EQ(log, (Strings{"a.modeChange:0,0", "b.modeChange:0,0", "a.modeChange:1,0"}));
}

TEST(VEXIBaseCore, AnEngineWithoutTheExecutionPortsLeavesTheBaseUnconnected)
{
    kl::ComponentWithPorts bare("bare");
    // The captures start before the base is built and keep whatever the failed connection prints
    // out of the test's own output. The texts are not compared.
    testsupport::OutputCapture out(1);
    testsupport::OutputCapture err(2);
    kl::VEXIBase base("c", &bare);
    out.stop();
    err.stop();
    // A component that lacks the ports leaves the base in the same state as no engine at all, so
    // stopSimulation again answers that it is not supported.
    EXPECT_TRUE(base.vexiExecPort().getProxyingOK.isUnbound());
    EXPECT_EQ(base.stopSimulation(), eslapi::VEXI_STATUS_CmdNotSupported);
}

// Every slot of the base answers 10 and logs its name, so that forwarding shows.
class SlotRecordingBase : public kl::VEXIBase {
public:
    // The view is expected to pass this value through unchanged. It differs from OK and from
    // CmdNotSupported, so it cannot be mistaken for an answer the view gives by itself.
    static constexpr eslapi::VEXIReturn_t kMark = eslapi::VEXI_STATUS_SecurityViolation;
    Strings calls;

// The macro turns its argument into the logged text. It is used on the left of a comma operator,
// so each slot logs its name first and then returns the value on the right.
#define KL_RECORD(name) calls.push_back(#name)
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t*) override
    {
        return KL_RECORD(GetFeatures), kMark;
    }
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t, uint32_t*, char*) override
    {
        return KL_RECORD(GetError), kMark;
    }
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj*, const char*) override
    {
        return KL_RECORD(AddCallback), kMark;
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj*) override
    {
        return KL_RECORD(RemoveCallback), kMark;
    }
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t, const char*, uint32_t, char*) override
    {
        return KL_RECORD(Bypass), kMark;
    }
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t*) override
    {
        return KL_RECORD(GetTargetInfo), kMark;
    }
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t, uint32_t, uint32_t*, eslapi::VEXIParameterInfo_t*) override
    {
        return KL_RECORD(GetParameters), kMark;
    }
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char*, eslapi::VEXIParameterInfo_t*) override
    {
        return KL_RECORD(GetParameterInfo), kMark;
    }
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t, uint32_t*, eslapi::VEXIParameterValue_t*) override
    {
        return KL_RECORD(GetParameterValues), kMark;
    }
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t, eslapi::VEXIParameterValue_t*,
                                           eslapi::VEXIFactoryErrorMessage_t*) override
    {
        return KL_RECORD(SetParameters), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecGetModes(uint32_t, uint32_t, uint32_t*, eslapi::VEXIExecMode_t*) override
    {
        return KL_RECORD(GetModes), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecGetResetLevels(uint32_t, uint32_t, uint32_t*, eslapi::VEXIResetLevel_t*) override
    {
        return KL_RECORD(GetResetLevels), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecSetMode(uint32_t) override
    {
        return KL_RECORD(SetMode), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecGetMode(uint32_t*) override
    {
        return KL_RECORD(GetMode), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecSingleStep(uint32_t, bool, bool) override
    {
        return KL_RECORD(SingleStep), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecReset(uint32_t) override
    {
        return KL_RECORD(Reset), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecContinue() override
    {
        return KL_RECORD(Continue), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecStop() override
    {
        return KL_RECORD(Stop), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecLoadApplication(const char*, bool, bool, const char*) override
    {
        return KL_RECORD(LoadApplication), kMark;
    }
    eslapi::VEXIReturn_t VEXIExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*,
                                                       uint32_t) override
    {
        return KL_RECORD(GetLoadedApplications), kMark;
    }
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t&) override
    {
        return KL_RECORD(GetInstructionCount), kMark;
    }
    eslapi::VEXIReturn_t VEXIGetCycleCount(uint64_t&, bool) override
    {
        return KL_RECORD(GetCycleCount), kMark;
    }
    eslapi::VEXIReturn_t VEXIRegGetGroups(uint32_t, uint32_t, uint32_t*, eslapi::VEXIRegGroup_t*) override
    {
        return KL_RECORD(RegGetGroups), kMark;
    }
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, eslapi::VEXIRegInfo_t*) override
    {
        return KL_RECORD(RegGetMap), kMark;
    }
    eslapi::VEXIReturn_t VEXIRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) override
    {
        return KL_RECORD(RegGetCompound), kMark;
    }
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t, eslapi::VEXIRegValue_t*, uint32_t*, uint8_t) override
    {
        return KL_RECORD(RegWrite), kMark;
    }
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t, eslapi::VEXIRegValue_t*, uint32_t*, uint8_t) override
    {
        return KL_RECORD(RegRead), kMark;
    }
    // The two program counter overloads log different names, so the table can check that the view
    // forwards each one to its own counterpart.
    uint64_t VEXIGetPC(bool*) override
    {
        return KL_RECORD(GetPCValid), kMark;
    }
    uint64_t VEXIGetPC() override
    {
        return KL_RECORD(GetPC), kMark;
    }
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t, uint32_t, uint32_t*, eslapi::VEXIMemSpaceInfo_t*) override
    {
        return KL_RECORD(MemGetSpaces), kMark;
    }
    eslapi::VEXIReturn_t VEXIMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*, eslapi::VEXIMemBlockInfo_t*) override
    {
        return KL_RECORD(MemGetBlocks), kMark;
    }
    // Logged under a different name from memWriteImpl below, so a view that took the debugger's
    // route would be noticed.
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*,
                                      uint8_t) override
    {
        return KL_RECORD(MemWrite), kMark;
    }
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*,
                                     uint8_t) override
    {
        return KL_RECORD(MemRead), kMark;
    }
    eslapi::VEXIReturn_t VEXIBptGetList(uint32_t, uint32_t, uint32_t*, eslapi::VEXIBptDescription_t*) override
    {
        return KL_RECORD(BptGetList), kMark;
    }
    eslapi::VEXIReturn_t VEXIBptRead(uint32_t, eslapi::VEXIBptRequest_t*) override
    {
        return KL_RECORD(BptRead), kMark;
    }
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t*, uint32_t*) override
    {
        return KL_RECORD(BptSet), kMark;
    }
    eslapi::VEXIReturn_t VEXIBptClear(uint32_t) override
    {
        return KL_RECORD(BptClear), kMark;
    }
    eslapi::VEXIReturn_t VEXIBptConfigure(uint32_t, eslapi::VEXIBptConfigure_t) override
    {
        return KL_RECORD(BptConfigure), kMark;
    }
    eslapi::VEXIDisassembler* VEXIGetDisassembler() override
    {
        return KL_RECORD(GetDisassembler), nullptr;
    }
    eslapi::VEXIAddrComplete_t VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t) override
    {
        // The address returned is not zero. A zero from the view together with an empty log
        // therefore shows that the translation did not come from the base.
        return KL_RECORD(V2P), eslapi::VEXIAddrComplete_t{1, {1, 1}};
    }
    eslapi::VEXIAddrComplete_t VEXIPhysicalToVirtual(eslapi::VEXIAddrComplete_t) override
    {
        return KL_RECORD(P2V), eslapi::VEXIAddrComplete_t{1, {1, 1}};
    }
    eslapi::VEXIReturn_t stopSimulation() override
    {
        // Answers an error on purpose: the view's stop call is expected to return 0 all the same,
        // so this result must not be passed on.
        return KL_RECORD(stopSimulation), eslapi::VEXI_STATUS_GeneralError;
    }
    // The view's memory calls have to arrive here and not at VEXIMemWrite. The latter may hand the
    // work to the engine, which makes no sense for a caller that is already on the simulation
    // side.
    eslapi::VEXIReturn_t memWriteImpl(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*,
                                      uint8_t) override
    {
        return KL_RECORD(memWriteImpl), kMark;
    }
    eslapi::VEXIReturn_t memReadImpl(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*,
                                     uint8_t) override
    {
        return KL_RECORD(memReadImpl), kMark;
    }
#undef KL_RECORD
};

// One call on the view. The result is widened to 64 bits so that statuses, program counters and
// addresses fit in the same table.
struct ViewCase {
    const char* call;
    std::function<uint64_t(eslapi::VEXI&)> invoke;
    const char* reaches; // the base slot it reaches, or null for the view's own answer
    uint64_t answer;
};

TEST(VEXIBaseCore, TheSimulationSideViewPassesOnOnlyItsSafeCalls)
{
    constexpr uint64_t mark = SlotRecordingBase::kMark;
    // The view's own answer for calls it does not pass on. In those rows the base's log must also
    // stay empty.
    constexpr uint64_t no = eslapi::VEXI_STATUS_CmdNotSupported;
    const eslapi::VEXIAddrComplete_t address{0, {0, 0}};
    const eslapi::VEXILocation_t location{0, 0};
    // These locals are just arguments to pass. The recording slots ignore their parameters, so the
    // contents have no influence on the forwarded rows.
    eslapi::VEXITargetFeatures_t features;
    eslapi::VEXIParameterValue_t value;
    eslapi::VEXIBptRequest_t request;
    eslapi::VEXIRegValue_t reg;
    uint64_t word = 0;
    uint32_t count = 0;
    uint8_t bytes[8] = {};
    char text[8] = {};
    bool flag = false;
    // Reading and changing registers, memory, breakpoints and parameters is passed on. Callback
    // registration, bypass, mode changes, stepping, reset and loading are refused by the view
    // itself. Stop is the special row: it goes to stopSimulation and answers 0 although that slot
    // returns an error. The two address translations are answered with 0 without asking the base.
    const ViewCase cases[] = {
        {"GetFeatures", [&](eslapi::VEXI& v) { return v.VEXIXfaceGetFeatures(&features); }, "GetFeatures", mark},
        {"GetError", [&](eslapi::VEXI& v) { return v.VEXIXfaceGetError(8, &count, text); }, "GetError", mark},
        {"AddCallback", [&](eslapi::VEXI& v) { return v.VEXIXfaceAddCallback(nullptr, text); }, nullptr, no},
        {"RemoveCallback", [&](eslapi::VEXI& v) { return v.VEXIXfaceRemoveCallback(nullptr); }, nullptr, no},
        {"Bypass", [&](eslapi::VEXI& v) { return v.VEXIXfaceBypass(9, "LoadApp:x", 8, text); }, nullptr, no},
        {"GetTargetInfo", [&](eslapi::VEXI& v) { return v.VEXIGetTargetInfo(nullptr); }, "GetTargetInfo", mark},
        {"GetParameters", [&](eslapi::VEXI& v) { return v.VEXIGetParameters(0, 0, &count, nullptr); }, "GetParameters",
         mark},
        {"GetParameterInfo", [&](eslapi::VEXI& v) { return v.VEXIGetParameterInfo("p", nullptr); }, "GetParameterInfo",
         mark},
        {"GetParameterValues", [&](eslapi::VEXI& v) { return v.VEXIGetParameterValues(1, &count, &value); },
         "GetParameterValues", mark},
        {"SetParameters", [&](eslapi::VEXI& v) { return v.VEXISetParameters(1, &value, nullptr); }, "SetParameters",
         mark},
        {"GetModes", [&](eslapi::VEXI& v) { return v.VEXIExecGetModes(0, 0, &count, nullptr); }, nullptr, no},
        {"GetResetLevels", [&](eslapi::VEXI& v) { return v.VEXIExecGetResetLevels(0, 0, &count, nullptr); }, nullptr,
         no},
        {"SetMode", [&](eslapi::VEXI& v) { return v.VEXIExecSetMode(0); }, nullptr, no},
        {"GetMode", [&](eslapi::VEXI& v) { return v.VEXIExecGetMode(&count); }, nullptr, no},
        {"SingleStep", [&](eslapi::VEXI& v) { return v.VEXIExecSingleStep(1, false, false); }, nullptr, no},
        {"Reset", [&](eslapi::VEXI& v) { return v.VEXIExecReset(0); }, nullptr, no},
        {"Continue", [&](eslapi::VEXI& v) { return v.VEXIExecContinue(); }, nullptr, no},
        {"Stop", [&](eslapi::VEXI& v) { return v.VEXIExecStop(); }, "stopSimulation", 0},
        {"LoadApplication", [&](eslapi::VEXI& v) { return v.VEXIExecLoadApplication("a", true, false, nullptr); },
         nullptr, no},
        {"GetLoadedApplications",
         [&](eslapi::VEXI& v) { return v.VEXIExecGetLoadedApplications(0, 1, &count, text, 8, text, 8); }, nullptr, no},
        {"GetInstructionCount", [&](eslapi::VEXI& v) { return v.VEXIGetInstructionCount(word); }, "GetInstructionCount",
         mark},
        {"GetCycleCount", [&](eslapi::VEXI& v) { return v.VEXIGetCycleCount(word, true); }, nullptr, no},
        {"RegGetGroups", [&](eslapi::VEXI& v) { return v.VEXIRegGetGroups(0, 0, &count, nullptr); }, "RegGetGroups",
         mark},
        {"RegGetMap", [&](eslapi::VEXI& v) { return v.VEXIRegGetMap(0, 0, 0, &count, nullptr); }, "RegGetMap", mark},
        {"RegGetCompound", [&](eslapi::VEXI& v) { return v.VEXIRegGetCompound(0, 0, 0, &count, nullptr); },
         "RegGetCompound", mark},
        {"RegWrite", [&](eslapi::VEXI& v) { return v.VEXIRegWrite(1, &reg, &count, 0); }, "RegWrite", mark},
        {"RegRead", [&](eslapi::VEXI& v) { return v.VEXIRegRead(1, &reg, &count, 0); }, "RegRead", mark},
        {"GetPCValid", [&](eslapi::VEXI& v) { return v.VEXIGetPC(&flag); }, "GetPCValid", mark},
        {"GetPC", [&](eslapi::VEXI& v) { return v.VEXIGetPC(); }, "GetPC", mark},
        {"GetCommitedPCs", [&](eslapi::VEXI& v) { return v.VEXIGetCommitedPCs(0, 1, &count, &word); }, nullptr, no},
        {"MemGetSpaces", [&](eslapi::VEXI& v) { return v.VEXIMemGetSpaces(0, 0, &count, nullptr); }, "MemGetSpaces",
         mark},
        {"MemGetBlocks", [&](eslapi::VEXI& v) { return v.VEXIMemGetBlocks(0, 0, 0, &count, nullptr); }, "MemGetBlocks",
         mark},
        {"MemWrite", [&](eslapi::VEXI& v) { return v.VEXIMemWrite(address, 1, 1, bytes, &count, 0); }, "memWriteImpl",
         mark},
        {"MemRead", [&](eslapi::VEXI& v) { return v.VEXIMemRead(address, 1, 1, bytes, &count, 0); }, "memReadImpl",
         mark},
        {"MemGetOverlays", [&](eslapi::VEXI& v) { return v.VEXIMemGetOverlays(0, 1, &count, &count); }, nullptr, no},
        {"BptGetList", [&](eslapi::VEXI& v) { return v.VEXIBptGetList(0, 0, &count, nullptr); }, "BptGetList", mark},
        {"BptRead", [&](eslapi::VEXI& v) { return v.VEXIBptRead(1, &request); }, "BptRead", mark},
        {"BptSet", [&](eslapi::VEXI& v) { return v.VEXIBptSet(&request, &count); }, "BptSet", mark},
        {"BptClear", [&](eslapi::VEXI& v) { return v.VEXIBptClear(1); }, "BptClear", mark},
        {"BptConfigure", [&](eslapi::VEXI& v) { return v.VEXIBptConfigure(1, eslapi::VEXI_BPT_Enable); },
         "BptConfigure", mark},
        {"GetCacheInfo", [&](eslapi::VEXI& v) { return v.VEXIGetCacheInfo(0, nullptr); }, nullptr, no},
        {"CacheRead",
         [&](eslapi::VEXI& v) { return v.VEXICacheRead(location, 1, bytes, &word, &flag, &flag, &count, false); },
         nullptr, no},
        {"CacheWrite",
         [&](eslapi::VEXI& v) { return v.VEXICacheWrite(location, 1, bytes, &word, &flag, &flag, &count, false); },
         nullptr, no},
        {"V2P", [&](eslapi::VEXI& v) { return v.VEXIVirtualToPhysical(address).location.addr; }, nullptr, 0},
        {"P2V", [&](eslapi::VEXI& v) { return v.VEXIPhysicalToVirtual(address).location.addr; }, nullptr, 0},
    };
    for (const ViewCase& c : cases) {
        // A new base for each row keeps its log down to the calls of that row.
        SlotRecordingBase base;
        auto* view = static_cast<eslapi::VEXI*>(base.ObtainInterface("eslapi.SVEXI2", 0, nullptr));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(c.invoke(*view), c.answer) << c.call;
        // The result alone is not enough: a refused call that still reached the base would pass
        // the line above but fail here. The exact list also rules out a forwarded call that uses a
        // second slot on the way.
        EXPECT_EQ(base.calls, c.reaches ? Strings{c.reaches} : Strings{}) << c.call;
    }
}

// A disassembler stand-in: only its identity matters.
class FakeDisassembler : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

class BaseWithDisassembler : public kl::VEXIBase {
public:
    // Adds one interface name to those the base publishes. Everything else, and this name too
    // while offer is false, goes to the base's own lookup.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (offer && std::strcmp(name, "eslapi.SVEXIDisassembler2") == 0)
            return &disassembler;
        return VEXIBase::ObtainInterface(name, minRev, actualRev);
    }
    bool offer = false;
    FakeDisassembler disassembler;
};

TEST(VEXIBaseCore, TheViewsDisassemblerIsTheOneTheBasePublishes)
{
    BaseWithDisassembler base;
    auto* view = static_cast<eslapi::VEXI*>(base.ObtainInterface("eslapi.SVEXI2", 0, nullptr));
    ASSERT_NE(view, nullptr);
    // The view already exists but the interface is not offered yet, so the answer has to be null.
    EXPECT_EQ(view->VEXIGetDisassembler(), nullptr);
    // The offer is switched on after the view was obtained and asked once. The same view has to
    // find the disassembler now, so it may not hold on to the earlier null.
    base.offer = true;
    EXPECT_EQ(static_cast<void*>(view->VEXIGetDisassembler()), static_cast<void*>(&base.disassembler));
}

} // namespace
