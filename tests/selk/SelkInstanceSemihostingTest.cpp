/*
 * Tests the semihosting add-on from both of its sides: the C++ calls made for the target, such as
 * reading input or making a semihosting call, and the methods and event streams a client uses. A
 * fixture holds one target instance and two clients, all registered with one global instance.
 * Events are delivered in process, so a client's onEvent handler runs inside the target's send and
 * can supply input or answer an offered call before the triggering function goes on. When a read
 * has to wait for something other than such a handler, a helper thread first polls the recorded
 * events until the read has asked, and only then acts. Recorded events add up over a test, so
 * later counts include the earlier steps.
 */
#include "selk/SelkInstanceSemihosting.h"

#include "SelkTestClient.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Polls until done, at most ten seconds.
bool waitFor(const std::function<bool()>& done)
{
    // The steady clock keeps the limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using namespace selk::r0master;
using selktest::Client;
using selktest::Event;
using Words = std::vector<uint64_t>;
using Bytes = std::vector<uint8_t>;

constexpr SelkU64JsonEncodedName kFDes("fDes");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kRetval("retval");
constexpr SelkU64JsonEncodedName kSyncEc("syncEc");
constexpr SelkU64JsonEncodedName kEsId("esId");

// Leaves every optional parameter out, and is also used to provoke the answer to a missing
// mandatory one.
auto noArgs = [](SelkU64JsonRequestWriter&) {};
// Asks for a synchronous stream, which SELK_SEMIHOSTING_CALL_EXTENSION insists on; a subscription
// with noArgs is refused there.
auto sync = [](SelkU64JsonRequestWriter& w) { w.addParam(kSyncEc, true); };

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Packs text as the add-on does, eight bytes to a word with the first byte lowest. The word count
// is rounded up: 10 bytes give (10 + 7) / 8 = 2 words, and unused high bytes stay zero. Empty text
// gives no words.
Words pack(const std::string& text)
{
    Words words((text.size() + 7) / 8, 0);
    // The cast through uint8_t comes first because a negative char would otherwise be
    // sign-extended and set all the bits above its own byte.
    for (size_t i = 0; i < text.size(); ++i)
        words[i / 8] |= uint64_t(uint8_t(text[i])) << (8 * (i % 8));
    return words;
}

// Reads the message of an error answer, whose payload starts at the fifth word. The answer must
// hold at least four words, since the remaining length is an unsigned difference.
std::string errorText(const Words& answer)
{
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    return reader.readString();
}

class Semihosting : public ::testing::Test {
protected:
    SelkInstanceSemihosting& semihosting() { return target.getComposer().getSemihostingAddOn(); }
    uint64_t id() const { return target.getInstanceId(); }
    // Takes the word data and the byte size separately, because the words alone can't tell how
    // many bytes of the last one count. Tests use this to send pairs that don't fit together.
    Words provide(Client& from, uint64_t fDes, const Words& data, uint64_t size)
    {
        return from.call("semihosting_provideInputData", id(), [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kFDes, fDes);
            w.addParam(kData, data);
            w.addParam(kSize, size);
        });
    }
    // Reads through the add-on directly, as the target would, and turns the bytes into a string
    // for comparison. A size hint of 0 sets no limit.
    std::string read(uint64_t fDes, uint64_t sizeHint, uint32_t flags)
    {
        const Bytes bytes = semihosting().readInput(fDes, sizeHint, flags);
        return std::string(bytes.begin(), bytes.end());
    }
    // Picks the events of one stream in the order they were received. Clients here often hold
    // several streams, so a count over all events would mix them.
    std::vector<Event> eventsOf(Client& of, uint64_t esId)
    {
        std::vector<Event> found;
        for (const Event& event : of.events())
            if (event.esId == esId)
                found.push_back(event);
        return found;
    }
    // Answers an offered call with either of the two methods. Only semihosting_return carries
    // retval; for semihosting_notImplemented the argument is ignored.
    Words answerWith(Client& from, const char* method, uint64_t retval)
    {
        return from.call(method, id(), [&](SelkU64JsonRequestWriter& w) {
            if (std::string(method) == "semihosting_return")
                w.addParam(kRetval, retval);
        });
    }

    // Declared first because the target and both clients are built on it; members are destroyed in
    // reverse order, so it also outlives them.
    SelkGlobalInstance global;
    SelkInstance target{&global, "component.board.cpu0", SelkInstance::THROW_ON_ERROR};
    Client client{global, "client.debugger"};
    Client other{global, "client.other"};
};

// The byte size must end within the last word given or exactly at its start: two words accept 8 to
// 16 bytes and refuse 7 and 17, and one word accepts 0. A refused call must leave the buffer as it
// was.
TEST_F(Semihosting, InputDataMustHoldItsSizeAndIsBufferedPerDescriptor)
{
    semihosting();
    struct Row {
        Words data;
        uint64_t size;
        int32_t code;
        const char* message;
    };
    // The row with all bits set catches a check that rounds the size up to words: ~0 + 7 wraps to
    // 6, and the huge size would pass for a tiny one.
    const Row rows[] = {
        {{}, 0, E_data_size_error, "data parameter does not contain any data"},
        {{1, 2}, 17, E_data_size_error, "size parameter is too large for the amount of data provided"},
        {{1, 2}, 7, E_data_size_error, "size parameter is too small for the amount of data provided"},
        {{1, 2}, ~uint64_t(0), E_data_size_error, "size parameter is too large for the amount of data provided"},
        {{1}, 0, E_ok, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const Words answer = provide(client, 5, row.data, row.size);
        EXPECT_EQ(Client::codeOf(answer), row.code);
        // A successful answer carries no message, so the text is read for the refused rows only.
        if (row.code != E_ok) {
            EXPECT_EQ(errorText(answer), row.message);
        }
    }
    // Nothing from the refused rows was buffered, and the accepted row added zero bytes.
    // Consume-only keeps the read from asking a client.
    EXPECT_EQ(read(5, 0, SelkInstanceSemihosting::kReadRaw | SelkInstanceSemihosting::kReadConsumeOnly), "");
    // The same two words are sent nine times with a growing size, and each call appends only its
    // first size bytes.
    for (uint64_t size = 8; size <= 16; ++size)
        EXPECT_EQ(Client::codeOf(provide(client, 9, pack("0123456789abcdef"), size)), E_ok) << size;
    const std::string all = read(9, 0, SelkInstanceSemihosting::kReadRaw);
    // Nine calls bring at least 8 bytes each, and the sizes 8 to 16 add 0 to 8 more: 72 + 36 = 108
    // bytes.
    EXPECT_EQ(all.size(), 8u * 9 + (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
    // The calls follow each other without padding: 8 bytes of the first, 9 of the second and the
    // first byte of the third make 18.
    EXPECT_EQ(all.substr(0, 18), "012345670123456780");
    // Another descriptor's buffer stays apart.
    EXPECT_EQ(read(5, 0, SelkInstanceSemihosting::kReadRaw), "");
}

TEST_F(Semihosting, AReadTakesOneLineCookedOrUpToItsHintRaw)
{
    semihosting();
    struct Row {
        uint64_t sizeHint;
        uint32_t flags;
        const char* taken;
        const char* left;
    };
    // Without the raw flag a read ends after the newline, which it keeps. A hint limits both
    // kinds: raw with hint 3 takes "ab\n" because that is three bytes, and cooked with hint 2
    // stops just before the newline.
    const Row rows[] = {
        {0, 0, "ab\n", "cd"},
        {0, SelkInstanceSemihosting::kReadRaw, "ab\ncd", ""},
        {3, SelkInstanceSemihosting::kReadRaw, "ab\n", "cd"},
        {1, 0, "a", "b\ncd"},
        {2, 0, "ab", "\ncd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.taken);
        ASSERT_EQ(Client::codeOf(provide(client, 0, pack("ab\ncd"), 5)), E_ok);
        EXPECT_EQ(read(0, row.sizeHint, row.flags), row.taken);
        // Also empties the descriptor, so that the next row starts with nothing but its own five
        // bytes.
        EXPECT_EQ(read(0, 0, SelkInstanceSemihosting::kReadRaw), row.left);
    }
}

TEST_F(Semihosting, ABlockingReadAsksItsClientAndTakesWhatItSends)
{
    semihosting();
    uint64_t requests = 0, unblocked = 0;
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_INPUT_REQUEST", requests, noArgs, id()), E_ok);
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_INPUT_UNBLOCKED", unblocked, noArgs, id()), E_ok);
    EXPECT_TRUE(semihosting().servesInput(0));
    // The input is provided from inside the delivery of the request, so the add-on has to accept a
    // client call for the same descriptor while its read is still under way.
    client.onEvent = [&](const Event& event) {
        if (event.esId == requests)
            provide(client, 0, pack("abc\nxyz"), 7);
    };
    // The hint of 64 exceeds the 7 bytes provided, so the newline ends this read and leaves "xyz"
    // for the next.
    EXPECT_EQ(read(0, 64, 0), "abc\n");
    // Buffered bytes are read without asking.
    EXPECT_EQ(read(0, 64, 0), "xyz");
    const std::vector<Event> asked = eventsOf(client, requests);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fields.at("FDES").getU64(), 0u);
    EXPECT_EQ(asked[0].fields.at("SIZEHINT").getU64(), 64u);
    // Flags that are off are left out of the event rather than sent as false.
    EXPECT_EQ(asked[0].fields.count("NONBLOCK") + asked[0].fields.count("RAW"), 0u);
    // One report for two reads: the second was served from the buffer and neither asked nor
    // reported.
    ASSERT_EQ(eventsOf(client, unblocked).size(), 1u);
    EXPECT_EQ(eventsOf(client, unblocked)[0].fields.at("FDES").getU64(), 0u);

    // A non-blocking raw read on an empty buffer asks, returns at once and reports the unblock.
    client.onEvent = nullptr;
    // With no handler set, nobody provides input, and the read has to come back empty by itself.
    EXPECT_EQ(read(0, 0, SelkInstanceSemihosting::kReadRaw | SelkInstanceSemihosting::kReadNonBlocking), "");
    ASSERT_EQ(eventsOf(client, requests).size(), 2u);
    EXPECT_TRUE(eventsOf(client, requests)[1].fields.at("NONBLOCK").getBool());
    EXPECT_TRUE(eventsOf(client, requests)[1].fields.at("RAW").getBool());
    EXPECT_EQ(eventsOf(client, unblocked).size(), 2u);
    // Consume-only never asks.
    EXPECT_EQ(read(0, 0, SelkInstanceSemihosting::kReadConsumeOnly), "");
    EXPECT_EQ(eventsOf(client, requests).size(), 2u);
}

TEST_F(Semihosting, AWaitingReadEndsWhenItsClientGoesOrItIsUnblocked)
{
    semihosting();
    // Without anyone to ask, a blocking read returns at once.
    EXPECT_EQ(read(0, 0, 0), "");
    EXPECT_FALSE(semihosting().servesInput(0));
    uint64_t requests = 0;
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_INPUT_REQUEST", requests, noArgs, id()), E_ok);

    // Each happens once the read has asked for input.
    std::thread unblocker([&] {
        // On a timeout ASSERT_TRUE returns from the lambda only; the test function itself goes on.
        ASSERT_TRUE(waitFor([&] { return eventsOf(client, requests).size() == 1; }));
        semihosting().unblockRead();
    });
    EXPECT_EQ(read(0, 0, 0), "");
    unblocker.join();

    std::thread leaver([&] {
        // The first request is still recorded, so the second read has asked once the count reaches
        // 2.
        ASSERT_TRUE(waitFor([&] { return eventsOf(client, requests).size() == 2; }));
        client.call("eventStream_destroy", id(), [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsId, requests); });
    });
    EXPECT_EQ(read(0, 0, 0), "");
    leaver.join();
    EXPECT_EQ(eventsOf(client, requests).size(), 2u);

    // A client whose instance left the registry asks no more, though its stream is still there.
    uint64_t left = 0;
    // The first client's stream was destroyed above, which leaves this one as the only stream to
    // ask.
    ASSERT_EQ(other.subscribe("SELK_SEMIHOSTING_INPUT_REQUEST", left, noArgs, id()), E_ok);
    std::thread unregister([&] {
        ASSERT_TRUE(waitFor([&] { return eventsOf(other, left).size() == 1; }));
        global.unregisterChannel(other.channel);
    });
    EXPECT_EQ(read(0, 0, 0), "");
    unregister.join();
}

TEST_F(Semihosting, AReadGivesWayToAComingStopAndWaitsServingThePeersWhereItsModelCan)
{
    semihosting();
    uint64_t requests = 0, unblocked = 0;
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_INPUT_REQUEST", requests, noArgs, id()), E_ok);
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_INPUT_UNBLOCKED", unblocked, noArgs, id()), E_ok);
    // Atomic because the stopper thread sets it while the read on the main thread looks at it.
    std::atomic<bool> stopping{true};
    SelkInstanceSemihosting::InputWait wait;
    wait.givesWay = [&] { return stopping.load(); };
    // Holds wait by reference, so a serve function set later applies to the following reads too.
    const auto readWith = [&] {
        const Bytes bytes = semihosting().readInput(0, 0, 0, wait);
        return std::string(bytes.begin(), bytes.end());
    };

    // A stop on its way: nobody is asked, and only what is buffered is taken.
    EXPECT_EQ(readWith(), "");
    provide(client, 0, pack("k\n"), 2);
    EXPECT_EQ(readWith(), "k\n");
    EXPECT_TRUE(eventsOf(client, requests).empty());
    EXPECT_TRUE(eventsOf(client, unblocked).empty());

    // Waiting, it ends once the stop comes, as an unblocked read.
    stopping = false;
    // This thread only sets a flag and wakes nobody, so the waiting read has to look at givesWay
    // again on its own.
    std::thread stopper([&] {
        ASSERT_TRUE(waitFor([&] { return eventsOf(client, requests).size() == 1; }));
        stopping = true;
    });
    EXPECT_EQ(readWith(), "");
    stopper.join();
    EXPECT_EQ(eventsOf(client, unblocked).size(), 1u);

    // Where the model serves its peers while it waits, the input comes in that wait.
    stopping = false;
    int served = 0;
    // The condition handed in is false while the buffer is empty and turns true once input
    // arrives, so the serving side can tell when to come back.
    wait.serve = [&](const std::function<bool()>& over) {
        ++served;
        EXPECT_FALSE(over());
        provide(client, 0, pack("xy\n"), 3);
        return over();
    };
    EXPECT_EQ(readWith(), "xy\n");
    EXPECT_EQ(served, 1);
    EXPECT_EQ(eventsOf(client, requests).size(), 2u);

    // A served wait back without its condition: the run is being ended, and the read with it.
    wait.serve = [&](const std::function<bool()>&) {
        ++served;
        return true;
    };
    EXPECT_EQ(readWith(), "");
    EXPECT_EQ(served, 2);
    // The stopped, the served and the ended read reported one each. The two reads made while a
    // stop was already on its way reported none.
    EXPECT_EQ(eventsOf(client, unblocked).size(), 3u);
}

TEST_F(Semihosting, OutputIsPackedEightBytesAWord)
{
    // Without a subscriber nothing is sent and the result is false. The temporary bytes live until
    // the end of the full expression, so the pointer is valid throughout the call.
    EXPECT_FALSE(semihosting().writeOutput(1, bytesOf("abc").data(), 3));
    uint64_t output = 0;
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_OUTPUT", output, noArgs, id()), E_ok);
    // Empty output sends no event even with a subscriber, and its pointer may then be null.
    EXPECT_FALSE(semihosting().writeOutput(1, nullptr, 0));
    EXPECT_TRUE(semihosting().writeOutput(1, bytesOf("abc").data(), 3));
    EXPECT_TRUE(semihosting().writeOutput(2, bytesOf("0123456789").data(), 10));
    const std::vector<Event> sent = eventsOf(client, output);
    ASSERT_EQ(sent.size(), 2u);
    Words data;
    readU64Array(sent[0].fields.at("DATA"), data);
    // 'a' is 0x61 and goes into the lowest byte, 'b' and 'c' above it.
    EXPECT_EQ(data, Words{0x636261});
    EXPECT_EQ(sent[0].fields.at("SIZE").getU64(), 3u);
    EXPECT_EQ(sent[0].fields.at("FDES").getU64(), 1u);
    // The vector is reused, so this also relies on readU64Array replacing the old content instead
    // of appending to it.
    readU64Array(sent[1].fields.at("DATA"), data);
    EXPECT_EQ(data, pack("0123456789"));
    EXPECT_EQ(sent[1].fields.at("FDES").getU64(), 2u);
}

TEST_F(Semihosting, CallsAreOnlyAnnouncedUntilExtensionsAreOn)
{
    semihosting();
    uint64_t calls = 0, extension = 0;
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_CALL", calls, noArgs, id()), E_ok);
    // The answering methods exist only after enableExtensions(); before that the instance doesn't
    // know them.
    EXPECT_EQ(Client::codeOf(answerWith(client, "semihosting_return", 1)), E_function_not_supported_by_instance);
    const SelkInstanceSemihosting::CallResult result = semihosting().semihostingCall(0x11, 0x2000);
    EXPECT_FALSE(result.handled);
    const std::vector<Event> announced = eventsOf(client, calls);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].fields.at("OPERATION").getU64(), 0x11u);
    EXPECT_EQ(announced[0].fields.at("PARAMETER").getU64(), 0x2000u);
    // Called twice because a repeated call must be accepted and change nothing.
    semihosting().enableExtensions();
    semihosting().enableExtensions();
    // Only synchronous streams may offer calls.
    EXPECT_EQ(client.subscribe("SELK_SEMIHOSTING_CALL_EXTENSION", extension, noArgs, id()),
              E_error_enabling_event_stream);
    EXPECT_EQ(client.subscribe("SELK_SEMIHOSTING_CALL_EXTENSION", extension, sync, id()), E_ok);
}

TEST_F(Semihosting, AnOfferedCallIsServedByTheFirstClientThatAnswersIt)
{
    semihosting().enableExtensions();
    uint64_t fromClient = 0, fromOther = 0;
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_CALL_EXTENSION", fromClient, sync, id()), E_ok);
    ASSERT_EQ(other.subscribe("SELK_SEMIHOSTING_CALL_EXTENSION", fromOther, sync, id()), E_ok);
    // Whoever is offered the call first declines, after the other's answer and its own answer
    // without retval were refused; the second serves time. With allDecline both decline.
    int offers = 0;
    bool allDecline = false;
    std::vector<Words> intruded, incomplete;
    // Both clients share this handler with the roles swapped, so the test holds whichever stream
    // is served first.
    auto serve = [&](Client& self, Client& peer, uint64_t esId, const Event& event) {
        if (event.esId != esId)
            return;
        EXPECT_EQ(event.fields.at("OPERATION").getU64(), allDecline ? 0x05u : 0x11u);
        // While allDecline is set the short circuit leaves offers untouched, so it counts the
        // offers of the first call only.
        if (allDecline || offers++ == 0) {
            // The call is offered to self at this moment, so an answer from the peer counts as
            // unprompted.
            intruded.push_back(answerWith(peer, "semihosting_return", 99));
            // An answer without retval is refused but doesn't use up the offer: the decline that
            // follows is still accepted.
            incomplete.push_back(self.call("semihosting_return", id(), noArgs));
            EXPECT_EQ(Client::codeOf(answerWith(self, "semihosting_notImplemented", 0)), E_ok);
        } else {
            EXPECT_EQ(Client::codeOf(answerWith(self, "semihosting_return", 1234567890)), E_ok);
        }
    };
    client.onEvent = [&](const Event& event) { serve(client, other, fromClient, event); };
    other.onEvent = [&](const Event& event) { serve(other, client, fromOther, event); };
    SelkInstanceSemihosting::CallResult result = semihosting().semihostingCall(0x11, 0);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.value, 1234567890u);
    EXPECT_EQ(offers, 2);

    allDecline = true;
    result = semihosting().semihostingCall(0x05, 0x100);
    EXPECT_FALSE(result.handled);
    EXPECT_EQ(result.value, 0u);
    // Each call reached both clients, since the first offer was declined in either round.
    EXPECT_EQ(eventsOf(client, fromClient).size(), 2u);
    EXPECT_EQ(eventsOf(other, fromOther).size(), 2u);
    // One refused attempt comes from the first call, where one client declined, and two from the
    // second, where both did.
    ASSERT_EQ(intruded.size(), 3u);
    for (const Words& answer : intruded) {
        EXPECT_EQ(Client::codeOf(answer), E_invalid_context);
        EXPECT_EQ(errorText(answer), "Unprompted semihosting_return() call.");
    }
    for (const Words& answer : incomplete)
        EXPECT_EQ(Client::codeOf(answer), E_missing_mandatory_argument);
    // Nothing waits now.
    const Words unprompted = answerWith(client, "semihosting_notImplemented", 0);
    EXPECT_EQ(Client::codeOf(unprompted), E_invalid_context);
    EXPECT_EQ(errorText(unprompted), "Unprompted semihosting_notImplemented() call.");
}

TEST_F(Semihosting, AClientThatDoesNotAnswerDeclinesAndANestedCallIsRefused)
{
    semihosting().enableExtensions();
    uint64_t offered = 0;
    ASSERT_EQ(client.subscribe("SELK_SEMIHOSTING_CALL_EXTENSION", offered, sync, id()), E_ok);
    bool refused = false;
    int32_t destroyCode = E_ok;
    client.onEvent = [&](const Event&) {
        try {
            // Offering the nested call would run this handler again without end, so it must be
            // refused before any event is sent. Catching the exception here keeps it from passing
            // through the outer send.
            semihosting().semihostingCall(0x11, 0);
        } catch (const SelkInternalError&) {
            refused = true;
        }
        // The offered stream cannot go while the call is offered.
        destroyCode = Client::codeOf(
            client.call("eventStream_destroy", id(), [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsId, offered); }));
    };
    // The handler gives neither answer, so the call counts as declined once its delivery is over.
    const SelkInstanceSemihosting::CallResult result = semihosting().semihostingCall(0x11, 0);
    EXPECT_FALSE(result.handled);
    EXPECT_TRUE(refused);
    EXPECT_EQ(destroyCode, E_error_disabling_event_stream);
    // Idle again: the next call is offered and the stream can be destroyed.
    client.onEvent = nullptr;
    EXPECT_FALSE(semihosting().semihostingCall(0x11, 0).handled);
    // One event for each outer call; the refused nested call sent none.
    EXPECT_EQ(eventsOf(client, offered).size(), 2u);
    EXPECT_EQ(Client::codeOf(client.call("eventStream_destroy", id(),
                                         [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsId, offered); })),
              E_ok);
}

} // namespace
