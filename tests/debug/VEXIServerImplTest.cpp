/*
 * Drives a VEXIServerImpl with hand-built request packets and compares its replies byte for byte,
 * with fakes in place of the debugger, target, host and broker. A test puts a request together
 * from words() and bytes(), handleRequest() reads it, and the reply lands in Responses before that
 * call returns. In the other direction the tests call the server's callback methods directly, and
 * FakeSender records the packets and plays the debugger's part in answering. Field layouts depend
 * on the version a channel has announced, so a handshake has to come before requests written for
 * that version.
 */
#include "FakeProfiling.h"

#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXICallRouting.h"
#include "debug/VEXIMarshaller.h"
#include "debug/VEXIServerImpl.h"
#include "debug/VEXISimulation.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace eslapi;
using M = VEXIMarshaller;

namespace {

// Stands for one debugger connection. closeForBadInput() just notes the reason and leaves the
// channel usable, so a test can count the closings and go on sending on the same channel.
struct FakeChannel : IChannel {
    uint32_t version = 0;
    std::vector<std::string> closed;
    bool disconnected = false;
    uint32_t getPeerVersion() override { return version; }
    void setPeerVersion(uint32_t v) override { version = v; }
    IRequestServer* getBoundReceiver() override { return nullptr; }
    bool send(Packet) override { return !disconnected; }
    bool sendResponse(Packet) override { return !disconnected; }
    bool isValid() override { return true; }
    void disconnect() override { disconnected = true; }
    int32_t getChannelId() override { return 1; }
    void closeForBadInput(const std::string& reason) override { closed.push_back(reason); }
};

// Keeps a copy of each reply's bytes, so a reply can still be compared after handleRequest() has
// returned.
struct Responses : IResponseReceiver {
    std::vector<WireBuffer> replies;
    void handleResponse(ChannelPacket r) override { replies.emplace_back(r.data, r.data + r.length); }
};

// Records every callback packet; answers waiting ones from a script.
struct FakeSender : ICallSender {
    struct Sent {
        IChannel* channel;
        WireBuffer bytes;
        bool waited;
    };
    // Guards sent, which a simulation thread may fill while the test thread waits in waitFor() or
    // asks count(). Direct reads of sent take no lock, so they belong where no other thread is
    // sending.
    std::mutex lock;
    std::condition_variable sentOne;
    std::vector<Sent> sent;
    std::function<WireBuffer(const WireBuffer&)> answer;
    // Owns the bytes that the Packet returned by sendCallAndWait() points to, so they last until
    // the next waiting call replaces them.
    WireBuffer lastReply;

    void abortWait() override {}
    Packet sendCallAndWait(Packet p, IChannel* channel) override
    {
        // The packet is recorded before the answer is worked out, so waitFor() can wake a test
        // while the server still has no reply to this call.
        record(p, channel, true);
        // Without a script, or when the script returns nothing, the packet has length 0 and a null
        // pointer, which stands for a reply that did not come.
        lastReply = answer ? answer(WireBuffer(p.data, p.data + p.length)) : WireBuffer();
        return Packet{static_cast<int32_t>(lastReply.size()), lastReply.empty() ? nullptr : lastReply.data()};
    }
    void sendPacket(Packet p, IChannel* channel) override { record(p, channel, false); }
    void onResponse(ChannelPacket) override {}
    void record(Packet p, IChannel* channel, bool waited)
    {
        // The room in front of the packet is writable.
        p.data[-8] = 0xAA;
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back({channel, WireBuffer(p.data, p.data + p.length), waited});
        sentOne.notify_all();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sent.size();
    }
    void waitFor(size_t n)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The count is checked before sleeping, so a packet sent earlier is not missed; there is
        // no time limit.
        sentOne.wait(guard, [&] { return sent.size() >= n; });
    }
    uint32_t idOf(size_t i) { return sent[i].bytes[4] | sent[i].bytes[5] << 8; }
};

// Gives fixed answers that can be found again in a reply: two modes, one instruction, and a next
// address 4 bytes on.
struct FakeDisassembler : VEXIDisassembler {
    VEXIDisassemblerType_t GetType() override { return VEXI_DISASSEMBLER_TYPE_SOURCELEVEL; }
    uint32_t GetModeCount() override { return 2; }
    void GetModeNames(VEXIDisassemblerCB* cb) override
    {
        cb->ReceiveModeName(0, "rv32");
        cb->ReceiveModeName(1, "rvc");
    }
    uint32_t GetCurrentMode() override { return 1; }
    VEXIDisassemblerStatus_t GetSourceReferenceForAddress(VEXIDisassemblerCB*, const VEXILocation_t&) override
    {
        return VEXI_DISASSEMBLER_STATUS_NO_INSTRUCTION;
    }
    VEXIDisassemblerStatus_t GetAddressForSourceReference(const char*, uint32_t, VEXILocation_t& a) override
    {
        a.addr = 0x80;
        return VEXI_DISASSEMBLER_STATUS_OK;
    }
    VEXIDisassemblerStatus_t GetDisassembly(VEXIDisassemblerCB* cb, const VEXILocation_t& a, VEXILocation_t& next,
                                            uint32_t, uint32_t) override
    {
        cb->ReceiveDisassembly(a, "00000013", "nop");
        // The next address starts as a copy, so its other fields follow the request; 0x100 gives
        // 0x104.
        next = a;
        next.addr += 4;
        return VEXI_DISASSEMBLER_STATUS_OK;
    }
    VEXIDisassemblerStatus_t GetInstructionType(const VEXILocation_t&, VEXIDisassemblerInstructionType_t& t) override
    {
        t = VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL;
        return VEXI_DISASSEMBLER_STATUS_OK;
    }
};

// Answers the calls the tests need and leaves the rest to VEXIAllUnsupported. The calls list shows
// which requests got through to the target, including memory accesses it then turned down.
struct FakeTarget : VEXIAllUnsupported {
    uint8_t memory[64] = {};
    std::vector<std::string> calls;
    VEXICallbackObj* callback = nullptr;
    FakeDisassembler* disassembler = nullptr;
    VEXIReturn_t VEXIXfaceAddCallback(VEXICallbackObj* cb, const char*) override
    {
        callback = cb;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXIXfaceRemoveCallback(VEXICallbackObj*) override
    {
        callback = nullptr;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXIXfaceGetFeatures(VEXITargetFeatures_t* f) override
    {
        *f = VEXITargetFeatures_t("RV32IMAC", "1.0", 4, false, false, 1, 2, 3, 1, 2, 0, 32, 1, 1, 0, "r", "m", false);
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXIXfaceBypass(uint32_t length, const char* command, uint32_t max, char* response) override
    {
        // The whole length the caller gave must be readable.
        bypassSeen.assign(command, length);
        // This copy ends at the first NUL and relies on there being one, while bypassSeen keeps
        // the exact length.
        calls.push_back(std::string("bypass ") + command);
        // strncpy() fills up to max with zeros: a max of 4 gives o, k, 0, 0, and a max of 0 writes
        // nothing.
        std::strncpy(response, "ok", max);
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXIMemRead(VEXIAddrComplete_t a, uint32_t units, uint32_t size, uint8_t* data, uint32_t* actual,
                             uint8_t) override
    {
        calls.push_back("read");
        // The product is taken in 64 bits so that two large 32-bit factors cannot wrap round to a
        // small size. Address 8 with 2 units of 2 bytes ends at 12, inside the 64 bytes.
        if (a.location.addr + uint64_t(units) * size > sizeof memory)
            return VEXI_STATUS_IllegalArgument;
        std::memcpy(data, memory + a.location.addr, size_t(units) * size);
        *actual = units;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXIMemWrite(VEXIAddrComplete_t a, uint32_t units, uint32_t size, const uint8_t* data,
                              uint32_t* actual, uint8_t) override
    {
        calls.push_back("write");
        if (a.location.addr + uint64_t(units) * size > sizeof memory)
            return VEXI_STATUS_IllegalArgument;
        std::memcpy(memory + a.location.addr, data, size_t(units) * size);
        *actual = units;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXIRegGetGroups(uint32_t, uint32_t desired, uint32_t* actual, VEXIRegGroup_t* g) override
    {
        if (desired > 0) {
            g[0].groupID = 0;
            std::strcpy(g[0].name, "Core");
        }
        *actual = desired > 0 ? 1 : 0;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXIRegRead(uint32_t count, VEXIRegValue_t* values, uint32_t* actual, uint8_t) override
    {
        // Register 10 reads as 11, so a reply shows both that the number arrived and that the
        // target filled in the value.
        for (uint32_t i = 0; i < count; ++i)
            values[i].bytes[0] = static_cast<uint8_t>(values[i].regNumber + 1);
        *actual = count;
        return VEXI_STATUS_OK;
    }
    VEXIDisassembler* VEXIGetDisassembler() override { return disassembler; }
    VEXIReturn_t VEXIExecLoadApplication(const char* file, bool, bool, const char* parameters) override
    {
        // A null and an empty parameter text give different entries here, which lets a test tell
        // them apart.
        calls.push_back(std::string("load ") + file + (parameters == nullptr ? " without parameters"
                                                                             : std::string(" with ") + parameters));
        return parameters == nullptr ? VEXI_STATUS_OK : VEXI_STATUS_ArgNotSupported;
    }
    std::string bypassSeen;
};

// Counts releases and removed callback objects, so tests can check when the server lets go of a
// simulation it selected.
struct FakeSimulation : VEXISimulation {
    uint32_t released = 0;
    // The shutdown flag of every release.
    std::vector<bool> releases;
    uint32_t removed = 0;
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void Release(bool shutdown) override
    {
        ++released;
        releases.push_back(shutdown);
    }
    void AddCallbackObject(VEXISimulationCallback*) override {}
    void RemoveCallbackObject(VEXISimulationCallback*) override { ++removed; }
    // One target exists, at index 0; asking from a later index, or for none, gives OK with a count
    // of 0.
    VEXIReturn_t GetTargetInfos(uint32_t start, uint32_t desired, VEXITargetInfo_t* infos, uint32_t* actual) override
    {
        *actual = start == 0 && desired > 0 ? 1 : 0;
        if (*actual)
            infos[0] = VEXITargetInfo_t(1, "RV32IMAC", "cpu0", "1", "core", "Core", 0, true, 0, "IoT", 0, "", true);
        return VEXI_STATUS_OK;
    }
    VEXI* GetTarget(uint32_t) override { return nullptr; }
};

// made stays null unless a test sets it, and instantiated tells whether Instantiate() was reached
// at all.
struct FakeFactory : VEXISimulationFactory {
    FakeSimulation* made = nullptr;
    uint32_t instantiated = 0;
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void Release() override {}
    const char* GetName() override { return "factory"; }
    const char* GetDescription() override { return ""; }
    VEXIReturn_t GetParameterInfos(uint32_t, uint32_t, VEXIParameterInfo_t*, uint32_t* actual) override
    {
        *actual = 0;
        return VEXI_STATUS_OK;
    }
    VEXISimulation* Instantiate(VEXIParameterValue_t*, VEXIErrorCallback*, VEXISimulationCallback*,
                                const bool*) override
    {
        ++instantiated;
        return made;
    }
};

struct FakeBroker : VEXIBroker {
    FakeSimulation simulation;
    FakeFactory factory;
    // Starts at a value that differs from the id 7 in GetSimulationInfos(), so a missing
    // SelectSimulation() call shows.
    uint32_t selectedId = 99;
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void Release() override {}
    VEXIReturn_t GetSimulationFactories(uint32_t, uint32_t desired, VEXISimulationFactory** f,
                                        uint32_t* actual) override
    {
        *actual = desired > 0 ? 1 : 0;
        if (*actual)
            f[0] = &factory;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t GetSimulationInfos(uint32_t, uint32_t, VEXISimulationInfo_t* infos, uint32_t* actual) override
    {
        infos[0] = VEXISimulationInfo_t(7, "sim", "");
        *actual = 1;
        return VEXI_STATUS_OK;
    }
    VEXISimulation* SelectSimulation(uint32_t id, VEXIErrorCallback*, VEXISimulationCallback*, const bool*) override
    {
        selectedId = id;
        // The broker keeps ownership; the address of this member is also the handle that a
        // debugger gets in the reply.
        return &simulation;
    }
};

struct FakeHost : VEXIHostInterface {
    uint32_t selected = 0, shutdowns = 0;
    void onSimulationSelected() override { ++selected; }
    void onShutdown(bool) override { ++shutdowns; }
    uint32_t ran = 0;
    // Runs the request at once, as the host does on the thread it runs calls on.
    int runRequest(ChannelPacket request, IRequestServer* server) override
    {
        ++ran;
        return server->handleRequest(request);
    }
    void getTargetInfo(const char*, const char*, VEXITargetInfo_t&) override {}
};

// Notes the version passed on after a handshake and supplies the console text that is read when no
// debugger takes input.
struct FakeWrapper : VEXIWrapperHostInterface {
    uint32_t version = 0, legacy = 0;
    std::string consoleText = "typed\n";
    void setServer(VEXIServer*) override {}
    VEXI* getWrappedInterface() override { return nullptr; }
    uint32_t addReference(uint32_t* flag) override
    {
        *flag = 0;
        return 0;
    }
    uint32_t release(uint32_t*) override { return 0; }
    void releaseLegacy() override { ++legacy; }
    void setPeerVersion(uint32_t v) override { version = v; }
    uint32_t setApplication(const char*) override { return 0; }
    void sendMessage(const std::string&) override {}
    void readConsoleLine(uint32_t, uint32_t maximum, uint32_t* count, char* buffer) override
    {
        *count = static_cast<uint32_t>(std::min<size_t>(maximum, consoleText.size()));
        // No NUL is written, so the reader has to go by the count.
        std::memcpy(buffer, consoleText.data(), *count);
    }
};

// Writes each number as a 4-byte word. A call starts with 0 and its id, so words({0, 38}) is a
// whole call without fields, and its reply repeats both words in front of the results.
WireBuffer words(std::initializer_list<uint32_t> list)
{
    WireBuffer out;
    for (uint32_t w : list)
        M::writeU32(out, w);
    return out;
}

WireBuffer bytes(std::initializer_list<uint8_t> list) { return WireBuffer(list); }

// The left operand comes by value, so the caller's buffer stays unchanged and pieces can be
// chained.
WireBuffer operator+(WireBuffer a, const WireBuffer& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

WireBuffer bypassCommand(const std::string& command, uint32_t maxResponse = 0)
{
    // The announced length counts the NUL: the command status goes out with length 7, then its 6
    // characters, the NUL and the room wanted for the response.
    WireBuffer out = words({0, 6, static_cast<uint32_t>(command.size() + 1)});
    out.insert(out.end(), command.begin(), command.end());
    out.push_back(0);
    M::writeU32(out, maxResponse);
    return out;
}

// Gives each test a fresh server that is bound to a target but has no broker and no handshake yet.
// The server is declared last and so destroyed first, while the fakes it points to still exist.
struct ServerFixture : testing::Test {
    FakeChannel channel;
    Responses responses;
    FakeSender sender;
    FakeTarget target;
    FakeHost host;
    FakeWrapper wrapper;
    std::unique_ptr<VEXIServerImpl> server;

    void SetUp() override
    {
        server = std::make_unique<VEXIServerImpl>(&responses, &sender, &host);
        server->bindTarget(&target, &wrapper);
    }
    // The reply to one call, or an empty buffer when none was sent.
    WireBuffer call(const WireBuffer& bytes, IChannel* on = nullptr)
    {
        // Comparing the count keeps the reply to an earlier call from being taken for this one's
        // when the server stays silent.
        size_t before = responses.replies.size();
        server->handleRequest(ChannelPacket{static_cast<uint32_t>(bytes.size()), bytes.data(),
                                            on == nullptr ? &channel : on});
        return responses.replies.size() > before ? responses.replies.back() : WireBuffer();
    }
    void handshake(const std::string& version, FakeChannel* on = nullptr)
    {
        call(bypassCommand("QPDI_VERSION " + version), on);
    }
    void addCallback(std::vector<uint8_t> flags, FakeChannel* on = nullptr)
    {
        FakeChannel* ch = on == nullptr ? &channel : on;
        // Cuts the flags or pads them with zeros to the number that the channel's version reads:
        // 14 for 2.0, 16 otherwise. Sending 14 on a 7.2 channel would close it.
        flags.resize(channelVersion(ch) == VEXI_PEER_2_0 ? 14 : 16, 0);
        call(words({0, 4}) + WireBuffer(flags.begin(), flags.end()), ch);
    }
};

} // namespace

// An unknown id is answered with its own head and status 2, and the channel stays open. The ids
// tried include gaps between known ones and the largest 32-bit value.
TEST_F(ServerFixture, UnknownIdsAreAnsweredTwoAndServingGoesOn)
{
    for (uint32_t id : {38u, 97u, 101u, 130u, 150u, 151u, 160u, 162u, 166u, 169u, 172u, 200u, 0xFFFFFFFFu})
        EXPECT_EQ(call(words({0, id})), words({0, id, 2})) << id;
    handshake("7.2");
    // The reply repeats the prefix 3, 41 in front of the call's own head.
    EXPECT_EQ(call(words({3, 41, 0, 200})), words({3, 41, 0, 200, 2}));
    EXPECT_EQ(call(words({0, 38})), words({0, 38, 2}));
    EXPECT_TRUE(channel.closed.empty());
}

TEST_F(ServerFixture, VersionHandshake)
{
    struct Case {
        const char* text;
        uint32_t version;
    };
    // The major number goes into the upper 16 bits and the minor into the lower ones: 7.2 gives
    // 0x70002. A missing minor counts as 0, and text without a number gives version 0 rather than
    // an error.
    const Case cases[] = {{"7.2", 0x70002}, {"6", 0x60000}, {"3.1", 0x30001}, {"x", 0},
                          {"65535.65535", 0xFFFFFFFF}, {"abc", 0}, {"", 0}, {"2.0", 0x20000}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(bypassCommand(std::string("QPDI_VERSION ") + c.text)), words({0, 6, 0})) << c.text;
        EXPECT_EQ(channel.version, c.version) << c.text;
        EXPECT_EQ(wrapper.version, c.version) << c.text;
        // Version 0 is a version of its own: only 2.0 has 4-byte address words.
        EXPECT_EQ(channelVersion(&channel), c.version) << c.text;
        EXPECT_EQ(VEXIMarshaller(channelVersion(&channel)).fourByteAddresses(), c.version == VEXI_PEER_2_0) << c.text;
    }
    // A channel that has not shaken hands talks 2.0.
    FakeChannel fresh;
    EXPECT_EQ(channelVersion(&fresh), VEXI_PEER_2_0);
    // A known value to start from, so the loop shows that a refused version leaves the old one in
    // place.
    channel.version = 0x60000;
    // Each text has a part that does not fit into 16 bits: 70000 and 65536 are both above 65535.
    // Such a handshake gets no reply and closes the channel.
    for (const char* bad : {"70000.1", "1.65536", "99999999999999999999"}) {
        EXPECT_TRUE(call(bypassCommand(std::string("QPDI_VERSION ") + bad)).empty()) << bad;
        EXPECT_EQ(channel.version, 0x60000u) << bad;
    }
    EXPECT_EQ(channel.closed.size(), 3u);
    EXPECT_TRUE(target.calls.empty());
}

// The server keeps a command that begins with AcceptsAppliInput for itself. The same word later in
// the text does not count, so x AcceptsAppliInput reaches the target.
TEST_F(ServerFixture, BypassGoesToTheTargetOrNamesTheInputDebugger)
{
    WireBuffer reply = call(bypassCommand("status", 4));
    // The response comes back at the full size asked for, here o, k and two zeros, followed by the
    // status.
    EXPECT_EQ(reply, words({0, 6}) + bytes({'o', 'k', 0, 0}) + words({0}));
    EXPECT_EQ(target.calls, std::vector<std::string>{"bypass status"});

    // Named before the callback exists: the next registration takes input under that name.
    handshake("7.0");
    // Two zero bytes fill the room asked for, since no target wrote a response.
    EXPECT_EQ(call(bypassCommand("AcceptsAppliInput:Console2", 2)), words({0, 6}) + bytes({0, 0}) + words({0}));
    addCallback(std::vector<uint8_t>(16, 1));
    call(bypassCommand("x AcceptsAppliInput"));
    EXPECT_EQ(target.calls.back(), "bypass x AcceptsAppliInput");
    EXPECT_EQ(target.calls.size(), 2u);
}

// answersItself() decides from the packet's head, and for bypass from the command text, so these
// requests need not carry all their fields. A false means that the call has to run where target
// calls run.
TEST_F(ServerFixture, CallsAnsweredFromTheServersOwnStateNeedNoSimulationThread)
{
    handshake("7.2");
    struct Case {
        const char* what;
        WireBuffer request;
        bool itself;
    };
    // The notice behind the prefix 3, 9 is judged by the call that follows the prefix. Profiling
    // is true here because FakeTarget offers no profiling interface; with one, the server has to
    // pass the call on.
    const Case cases[] = {
        {"version handshake", bypassCommand("QPDI_VERSION 7.2"), true},
        {"input debugger", bypassCommand("AcceptsAppliInput:Console"), true},
        {"other bypass", bypassCommand("GetFeatures"), false},
        {"add callback", words({0, 4}) + WireBuffer(16, 1), true},
        {"remove callback", words({0, 5}), true},
        {"console input notice", words({0, 107, 0xFFFFFFFF}), true},
        {"prefixed notice", words({3, 9, 0, 107, 0xFFFFFFFF}), true},
        {"unknown id", words({0, 200}), true},
        {"profiling", words({0, 35}), true},
        {"memory read", words({0, 25}), false},
        {"register read", words({3, 9, 0, 31}), false},
        {"target list", words({0, 164}), false},
        {"disassembly", words({0, 158}), false},
        {"application load", words({0, 140}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server->answersItself(ChannelPacket{static_cast<uint32_t>(c.request.size()), c.request.data(),
                                                      &channel}),
                  c.itself)
            << c.what;
}

TEST(VEXIServerProfilingTest, ATargetThatOffersProfilingGetsItsCallsWhereTargetCallsRun)
{
    // Differs from FakeTarget in one point: asked by name, it hands out a profiling interface.
    // Other names go on to the base class.
    struct ProfilingTarget : FakeTarget {
        profilingtest::Profiling profiling;
        CAInterface* ObtainInterface(if_name_t name, if_rev_t minRev, if_rev_t* actualRev) override
        {
            if (name != nullptr && std::strcmp(name, VEXIProfiling::IFNAME()) == 0)
                return &profiling;
            return FakeTarget::ObtainInterface(name, minRev, actualRev);
        }
    };
    FakeChannel channel;
    Responses responses;
    FakeSender sender;
    ProfilingTarget target;
    FakeHost host;
    FakeWrapper wrapper;
    VEXIServerImpl server(&responses, &sender, &host);
    server.bindTarget(&target, &wrapper);
    const WireBuffer request = words({0, 33, 5});
    const ChannelPacket packet{static_cast<uint32_t>(request.size()), request.data(), &channel};
    // The server answers profiling calls alone for a plain FakeTarget; with the interface on offer
    // this one has to go to the target.
    EXPECT_FALSE(server.answersItself(packet));
    server.handleRequest(packet);
    ASSERT_FALSE(responses.replies.empty());
    EXPECT_EQ(responses.replies.back(), words({0, 33, 0x43}));
    EXPECT_EQ(target.profiling.got, (std::vector<uint32_t>{5}));
    // After a stop the call is answered busy and reaches nothing.
    const WireBuffer execution = words({0, 35, 0, 4});
    server.refuseRequest(ChannelPacket{static_cast<uint32_t>(execution.size()), execution.data(), &channel});
    // Two empty fields, then status 8 for busy.
    EXPECT_EQ(responses.replies.back(), words({0, 35, 0, 0, 8}));
    EXPECT_EQ(target.profiling.got, (std::vector<uint32_t>{5}));
    // The server is the profiling callback object it registers.
    EXPECT_EQ(server.ObtainInterface("eslapi.VEXIProfilingCallbacks2", 0, nullptr),
              static_cast<CAInterface*>(static_cast<VEXIProfilingCallbacks*>(&server)));
}

// refuseRequest() answers without asking the target, which is why the list of target calls has to
// stay empty to the end.
TEST_F(ServerFixture, ARefusedCallIsAnsweredBusyWithItsFieldsEmpty)
{
    handshake("7.2");
    auto refuse = [&](const WireBuffer& request) {
        size_t before = responses.replies.size();
        server->refuseRequest(ChannelPacket{static_cast<uint32_t>(request.size()), request.data(), &channel});
        return responses.replies.size() > before ? responses.replies.back() : WireBuffer();
    };
    const WireBuffer read = words({0, 25, 0, 0}) + bytes({8, 0, 0, 0, 0, 0, 0, 0}) + words({4, 1}) + bytes({0});
    // The read asked for 4 units of 1 byte; the refusal has a count of 0, no data and status 8.
    EXPECT_EQ(refuse(read), words({0, 25, 0, 8}));
    // Refusing needs no fields: calls 17 and 164 are answered although nothing follows their ids.
    EXPECT_EQ(refuse(words({0, 17})), words({0, 17, 8}));
    EXPECT_EQ(refuse(words({0, 164})), words({0, 164, 8}));
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(ServerFixture, BypassPassesTheCallersLength)
{
    struct Case {
        const char* what;
        std::string text;
        uint32_t length;
        std::string seen;
    };
    // The explicit 12 keeps the NUL inside the std::string; built from the bare literal it would
    // stop after 11 characters.
    const Case cases[] = {
        {"counting the NUL", std::string("GetFeatures\0", 12), 12, std::string("GetFeatures\0", 12)},
        {"without the NUL", "GetFeatures", 11, "GetFeatures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand because bypassCommand() always counts and sends the NUL. The second case
        // sends none, yet FakeTarget also reads the command as a C string, so the server has to
        // supply the end itself.
        WireBuffer request = words({0, 6, c.length});
        request.insert(request.end(), c.text.begin(), c.text.end());
        M::writeU32(request, 4);
        EXPECT_EQ(call(request), words({0, 6}) + bytes({'o', 'k', 0, 0}) + words({0}));
        EXPECT_EQ(target.bypassSeen, c.seen);
    }
}

TEST_F(ServerFixture, ApplicationLoadWithAnEmptyParameterTextHasNoParameters)
{
    handshake("7.2");
    // Sends two counted texts with two flag bytes between them. A parameter text of length 0 is
    // still a field in the packet, and the server has to turn it into a null pointer for the
    // target.
    auto load = [&](const std::string& parameters) {
        WireBuffer request = words({0, 140});
        M::writeCountedText(request, "prog.elf");
        request.push_back(1);
        request.push_back(0);
        M::writeCountedText(request, parameters);
        return call(request);
    };
    EXPECT_EQ(load(""), words({0, 140, 0}));
    EXPECT_EQ(target.calls.back(), "load prog.elf without parameters");
    // FakeTarget refuses any parameter text, so this status shows that the text arrived and that
    // the target's answer came back.
    EXPECT_EQ(load("-v"), words({0, 140, VEXI_STATUS_ArgNotSupported}));
    EXPECT_EQ(target.calls.back(), "load prog.elf with -v");
}

TEST_F(ServerFixture, AddCallbackReadsFourteenFlagsBeforeTheHandshakeAndSixteenAfter)
{
    EXPECT_EQ(call(words({0, 4}) + WireBuffer(14, 1)), words({0, 4, 0}));
    handshake("7.2");
    // On a 7.2 channel 16 flags are expected, so the same 14 now end two bytes short: there is no
    // reply, and the channel is closed.
    EXPECT_TRUE(call(words({0, 4}) + WireBuffer(14, 1)).empty());
    ASSERT_EQ(channel.closed.size(), 1u);
    EXPECT_EQ(call(words({0, 4}) + WireBuffer(16, 1)), words({0, 4, 0}));
    // Both accepted registrations stand side by side on one channel; the second does not replace
    // the first. A single removal call then drops the two together.
    EXPECT_EQ(server->callbackProxyCount(), 2u);
    EXPECT_EQ(call(words({0, 5})), words({0, 5, 0}));
    EXPECT_EQ(server->callbackProxyCount(), 0u);
}

TEST_F(ServerFixture, MemoryReadAndWrite)
{
    handshake("7.2");
    // After two zero words come the 8-byte address 8, then 1 unit of 4 bytes, the data and a flag
    // byte. The reply counts units, so it says 1 and not 4.
    WireBuffer write = words({0, 24, 0, 0}) + bytes({8, 0, 0, 0, 0, 0, 0, 0}) + words({1, 4}) +
                       bytes({1, 2, 3, 4}) + bytes({0});
    EXPECT_EQ(call(write), words({0, 24, 1, 0}));
    // Reads the same four bytes as 2 units of 2, so the count differs from the write while the
    // data agree.
    WireBuffer read = words({0, 25, 0, 0}) + bytes({8, 0, 0, 0, 0, 0, 0, 0}) + words({2, 2}) + bytes({0});
    EXPECT_EQ(call(read), words({0, 25, 2}) + bytes({1, 2, 3, 4}) + words({0}));
    // A size that cannot be had: status 6 and no bytes, and the target is not asked.
    target.calls.clear();
    // Both factors are the largest 32-bit value, and their product, just under 2 to the 64th, is
    // more than can be allocated.
    WireBuffer huge = words({0, 25, 0, 0}) + WireBuffer(8, 0) + words({0xFFFFFFFF, 0xFFFFFFFF}) + bytes({0});
    EXPECT_EQ(call(huge), words({0, 25, 0, 6}));
    EXPECT_TRUE(target.calls.empty());
}

// Where a data call cannot go on, the error stream says why; the call is still answered, with its status.
TEST_F(ServerFixture, DataCallsThatCannotGoOnSayWhyAndAreAnsweredWithTheirStatus)
{
    handshake("7.2");
    VEXICacheInfo_t info;
    // The expected status comes from the target itself, so the table follows whatever
    // VEXIAllUnsupported answers. A zero would mean success, and the cache rows would no longer
    // show a failure.
    const uint32_t noCache = target.VEXIGetCacheInfo(0, &info);
    ASSERT_NE(noCache, 0u);
    struct Case {
        const char* what;
        WireBuffer request;
        WireBuffer reply;
        const char* line;
    };
    // The lines end in the system's texts for ENOMEM and EINVAL. Each read or write reply still
    // has its count of 0 in front of the status.
    const Case cases[] = {
        {"memory read beyond any buffer",
         words({0, 25, 0, 0}) + WireBuffer(8, 0) + words({0xFFFFFFFF, 0xFFFFFFFF}) + bytes({0}), words({0, 25, 0, 6}),
         "VEXIServer::handleRequest: cannot allocate data buffer: Cannot allocate memory\n"},
        {"cache read without a cache", words({0, 99, 0}) + WireBuffer(8, 0) + words({1, 0}), words({0, 99, 0, noCache}),
         "VEXIServer::handleRequest: cannot get cache len size: Invalid argument\n"},
        {"cache write without a cache", words({0, 100, 0}) + WireBuffer(8, 0) + words({0, 0}),
         words({0, 100, 0, noCache}), "VEXIServer::handleRequest: cannot get cache len size: Invalid argument\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::OutputCapture err(2);
        const WireBuffer reply = call(c.request);
        // Taken before the checks, so it holds what was written while the call ran and nothing
        // later.
        const std::string text = err.stop();
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(text, c.line);
    }
    EXPECT_TRUE(channel.closed.empty());
}

TEST_F(ServerFixture, CallsEndingInsideTheirFieldsCloseTheChannelUntouched)
{
    handshake("7.2");
    struct Case {
        const char* what;
        WireBuffer bytes;
    };
    // Each request stops inside its fields. Several announce far more than follows: 1000 units of
    // 4 would be 4000 bytes, and 16 are there. Believing such a count would read past the packet,
    // so it has to be checked against the bytes left before anything is passed to the target.
    const Case cases[] = {
        {"no id", words({0})},
        {"half a word", bytes({0, 0, 0, 0, 25, 0})},
        {"prefix without kind", words({3, 5})},
        {"read without sizes", words({0, 25, 0, 0}) + WireBuffer(8, 0)},
        {"write with fewer data than announced", words({0, 24, 0, 0}) + WireBuffer(8, 0) + words({1000, 4}) +
                                                     WireBuffer(16, 0)},
        {"register write count past the payload", words({0, 30, 0x10000000}) + WireBuffer(40, 0)},
        {"bypass command without NUL", words({0, 6, 50}) + WireBuffer(10, 'a')},
        {"breakpoint cut short", words({0, 8}) + WireBuffer(100, 0)},
        {"counted text past the end", words({0, 141, 0xFFFFFFFF}) + bytes({'a'})},
        {"parameter values past the end", words({0, 144, 1000})},
        {"notify input without value", words({0, 107})},
        {"selection cut short", words({0, 163, 0})},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the count of 1 belongs to this request.
        channel.closed.clear();
        EXPECT_TRUE(call(c.bytes).empty()) << c.what;
        EXPECT_EQ(channel.closed.size(), 1u) << c.what;
    }
    EXPECT_TRUE(target.calls.empty());
    // A broken request leaves nothing behind: the next whole call on the same channel is answered
    // as usual.
    EXPECT_EQ(call(words({0, 38})), words({0, 38, 2}));
}

// One channel shakes hands at 7.2 and the calls come on another, so a server that kept a single
// version for its channels would answer in the wrong layout.
TEST_F(ServerFixture, RepliesFollowTheChannelsOwnVersion)
{
    FakeChannel other;
    handshake("7.2");
    for (uint32_t version : {0u, 0x30000u, 0x30001u, 0x60000u, 0x70000u, 0x70002u}) {
        other.version = version;
        // The expected records are written by a marshaller for the same version. What remains for
        // this test is that the server picks the right version and puts the fields in the right
        // order.
        VEXIMarshaller m(channelVersion(&other));
        VEXITargetFeatures_t features;
        target.VEXIXfaceGetFeatures(&features);
        WireBuffer expected = words({0, 2});
        m.write(expected, features);
        M::writeU32(expected, 0);
        EXPECT_EQ(call(words({0, 2}), &other), expected) << std::hex << version;

        // Register groups: the status comes before the records.
        WireBuffer groups = words({0, 27, 1, 0});
        VEXIRegGroup_t g;
        g.groupID = 0;
        std::strcpy(g.name, "Core");
        m.write(groups, g);
        EXPECT_EQ(call(words({0, 27, 0, 1}), &other), groups) << std::hex << version;

        VEXIRegValue_t value;
        value.regNumber = 10;
        WireBuffer request = words({0, 31, 1});
        m.write(request, value);
        request.push_back(0);
        WireBuffer reply = call(request, &other);
        // One register record takes 20 bytes at version 0, 21 from 3.0 up to below 6.0, and 27
        // from 6.0 on.
        const size_t regBytes = version == 0 ? 20 : version < 0x60000 ? 21 : 27;
        // Three words come before the record and one after it. The size is asserted because the
        // next check indexes into the reply.
        ASSERT_EQ(reply.size(), 12 + regBytes + 4) << std::hex << version;
        // Skips the 12 bytes of leading words and the 4-byte register number to reach the first
        // value byte.
        EXPECT_EQ(reply[12 + 4], 11);
    }
}

TEST_F(ServerFixture, ServerAnsweredCalls)
{
    struct Case {
        const char* what;
        WireBuffer request, reply;
    };
    // 6.0 keeps the channel below 7.0, where some replies are shorter: the disassembler type then
    // has no field at all, while at 7.0 it has one.
    handshake("6.0");
    // Replies that end in status 4 turn the call down, with empty fields before it where the reply
    // has any. The last row gets status 1 and no targets, because this server has no broker to
    // select a simulation from.
    const Case cases[] = {
        {"semihosting channels", words({0, 104, 0, 5}), words({0, 104, 0, 4})},
        {"semihosting input", words({0, 105, 0, 2, 7, 8}), words({0, 105, 4})},
        {"console channels", words({0, 106, 0, 5}), words({0, 106, 0, 4})},
        {"notify input, other value", words({0, 107, 5}), words({0, 107, 4})},
        {"exec to", words({0, 108}) + WireBuffer(16, 0), words({0, 108, 4})},
        {"application parameters", words({0, 112, 3}) + bytes({'a', 'b', 0}), words({0, 112, 4})},
        {"disassembler present", words({0, 129}), words({0, 129}) + bytes({1, 0, 0, 0, 0})},
        {"no profiling: execution", words({0, 35, 0, 9}), words({0, 35, 0, 0, 4})},
        {"no profiling: instruction count below 7.0", words({0, 125}), words({0, 125, 0})},
        {"no disassembler: mode count", words({0, 153}), words({0, 153, 0xFFFFFFFF})},
        {"no disassembler: type below 7.0", words({0, 152}), words({0, 152})},
        {"no disassembler: modes", words({0, 154}), words({0, 154, 0})},
        {"add reference", words({0, 0}), words({0, 0}) + bytes({0, 0}) + words({0})},
        {"target info on no simulation", words({0, 164, 0, 0, 0, 0, 4}), words({0, 164, 1, 0})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.request), c.reply) << c.what;
    EXPECT_TRUE(channel.closed.empty());
}

TEST_F(ServerFixture, Disassembler)
{
    FakeDisassembler disassembler;
    target.disassembler = &disassembler;
    handshake("7.0");
    EXPECT_EQ(call(words({0, 152})), words({0, 152, 2}));
    WireBuffer modes = call(words({0, 154}));
    // The count 2 comes first, then index and name for each mode, although FakeDisassembler hands
    // the names over one at a time through its callback.
    WireBuffer expected = words({0, 154, 2, 0});
    M::writeCountedText(expected, "rv32");
    M::writeU32(expected, 1);
    M::writeCountedText(expected, "rvc");
    EXPECT_EQ(modes, expected);
    WireBuffer disasm = call(words({0, 158, 0, 0x100, 0, 0, 1}));
    // One piece of disassembly: the count 1, the address 0x100 as asked for, then the two texts.
    WireBuffer want = words({0, 158, 1, 0, 0x100, 0});
    M::writeCountedText(want, "00000013");
    M::writeCountedText(want, "nop");
    // The next address, 0x100 + 4, follows the texts, and the status closes the reply.
    want = want + words({0, 0x104, 0, 0});
    EXPECT_EQ(disasm, want);
    EXPECT_EQ(call(words({0, 159, 0, 0, 0})), words({0, 159, 1, 0}));
}

// Every part of the server answers from one interface registry, which names itself.
TEST_F(ServerFixture, EveryPartAnswersFromTheServersInterfaceRegistry)
{
    VEXIServerImpl& s = *server;
    // ObtainInterface() returns a plain CAInterface, so the result is cast down before the
    // registry can be asked for its name.
    auto* registry = static_cast<CAInterfaceRegistryIF*>(
        static_cast<VEXICallbackObj&>(s).ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr));
    ASSERT_NE(registry, nullptr);
    EXPECT_STREQ(registry->getName(), "eslapi::VEXIServer");
    struct Case {
        const char* name;
        CAInterface* found;
    };
    // VEXIProfiling2 is there as a miss: the server offers the callbacks of profiling, not
    // profiling itself.
    const Case cases[] = {
        {"eslapi.CAInterface", registry},
        {"eslapi.CAInterfaceRegistry", registry},
        {"eslapi.VEXICallbackObj2", static_cast<VEXICallbackObj*>(&s)},
        {"eslapi.VEXIProfilingCallbacks2", static_cast<VEXIProfilingCallbacks*>(&s)},
        {"eslapi.VEXIErrorCallback2", static_cast<VEXIErrorCallback*>(&s)},
        {"eslapi.VEXISimulationCallback2", static_cast<VEXISimulationCallback*>(&s)},
        {"eslapi.VEXIProfiling2", nullptr},
    };
    // The casts pick different base parts of the one server. Each is asked in turn, so a part that
    // did not go to the shared registry would give itself away.
    CAInterface* parts[] = {static_cast<VEXICallbackObj*>(&s), static_cast<VEXIProfilingCallbacks*>(&s),
                            static_cast<VEXIErrorCallback*>(&s), static_cast<VEXISimulationCallback*>(&s)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CAInterface* part : parts) {
            // Starts at 9 to tell a written 0 from an untouched value: a hit reports revision 0,
            // and a miss leaves the variable alone.
            if_rev_t revision = 9;
            EXPECT_EQ(part->ObtainInterface(c.name, 0, &revision), c.found);
            EXPECT_EQ(revision, c.found != nullptr ? 0u : 9u);
            // The interfaces have revision 0, so asking for at least 1 finds nothing, even under a
            // known name.
            EXPECT_EQ(part->ObtainInterface(c.name, 1, nullptr), nullptr);
        }
    }
}

// Takes one server from no debugger, through three channels, to the shutdown of them all. The
// registrations add up, so later counts depend on the earlier steps.
TEST_F(ServerFixture, CallbackFanOut)
{
    handshake("7.2");
    // No debugger: output goes to stdout as a text, up to its first NUL, and counts as written whole.
    uint32_t written = 0;
    testing::internal::CaptureStdout();
    // Prints ab and stops at the NUL, yet reports all 5 bytes as written.
    server->appliOutput(1, 5, &written, "ab\0cd");
    const uint32_t first = written;
    server->appliOutput(1, 3, &written, "efg");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abefg");
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(written, 3u);
    // With nobody to ask, an open fails with the largest 32-bit value, and a bypass returns 0.
    EXPECT_EQ(server->appliOpen("f", "r"), 0xFFFFFFFFu);
    EXPECT_EQ(server->bypass(1, "x", 0, nullptr), 0u);

    std::vector<uint8_t> onlyString(16, 0);
    onlyString[VEXI_CB_String] = 1;
    onlyString[VEXI_CB_ModeChange] = 1;
    addCallback(onlyString);
    // A second registration on the same channel makes a second proxy, so one output goes out
    // twice.
    addCallback(onlyString);
    server->appliOutput(1, 3, &written, "abc");
    ASSERT_EQ(sender.count(), 2u);
    // The output callback is not enabled, so the text travels as the String callback with a NUL
    // added. That packet waits for no reply, so the 3 bytes reported as written are the length
    // given to the call.
    EXPECT_EQ(sender.sent[0].bytes, words({1, 4}) + bytes({'a', 'b', 'c', 0}));
    EXPECT_FALSE(sender.sent[0].waited);
    EXPECT_EQ(written, 3u);

    // An older debugger gets refresh as a mode change.
    FakeChannel old;
    handshake("6.0", &old);
    addCallback(onlyString, &old);
    sender.sent.clear();
    // Three proxies have the mode change flag on and the refresh flag off. The one at 6.0 gets a
    // packet; the two at 7.2 get nothing.
    server->refresh(3);
    ASSERT_EQ(sender.count(), 1u);
    EXPECT_EQ(sender.sent[0].bytes, words({1, 5, 0, 0}));
    EXPECT_EQ(sender.sent[0].channel, &old);

    // Kill interface reaches every debugger, whatever it enabled, and closes the channels.
    FakeChannel silent;
    addCallback(std::vector<uint8_t>(16, 0), &silent);
    sender.sent.clear();
    server->killInterface();
    // Four proxies are registered, two of them on channel, but each channel gets one packet: 3,
    // not 4.
    EXPECT_EQ(sender.count(), 3u);
    for (auto& s : sender.sent)
        EXPECT_EQ(s.bytes, words({1, 8}));
    EXPECT_TRUE(channel.disconnected && old.disconnected && silent.disconnected);
    EXPECT_EQ(server->callbackProxyCount(), 0u);
    EXPECT_FALSE(server->targetCallbackRegistered());
}

TEST_F(ServerFixture, WaitingCallbacksTakeTheirReplies)
{
    handshake("7.2");
    addCallback(std::vector<uint8_t>(16, 1));
    // The second word is the callback id, whose low byte is at index 4. The reply to the open
    // carries the prefix 3, 0 and the others have none, so the server has to take both forms.
    sender.answer = [](const WireBuffer& packet) {
        const uint32_t id = packet[4];
        if (id == VEXI_CB_AppliOpen)
            return words({3, 0, 2, id, 9});
        if (id == VEXI_CB_LookupSymbol)
            return words({2, id}) + bytes({'m', 'a', 'i', 'n', 0}) + words({0});
        if (id == VEXI_CB_AppliOutput)
            return words({2, id, 2});
        return WireBuffer();
    };
    EXPECT_EQ(server->appliOpen("file", "r"), 9u);
    // Too short for main: 3 bytes hold ma and the NUL, and the rest of the name is dropped.
    char symbol[3] = {'?', '?', '?'};
    EXPECT_EQ(server->lookupSymbol(4, "0x80", sizeof symbol, symbol), 0u);
    EXPECT_STREQ(symbol, "ma");
    // Neither the length 4 nor the reply's 2, so the value seen afterwards must have come from the
    // debugger's answer.
    uint32_t written = 77;
    server->appliOutput(1, 4, &written, "abcd");
    EXPECT_EQ(written, 2u);
    // No reply: the values for a missing one.
    EXPECT_EQ(server->appliClose(1), 0u);
}

// A channel that tells how many frames were sent on it.
struct CountingChannel : FakeChannel {
    // The fan-out thread sends while the test thread looks on, so the count is read and changed
    // under this lock.
    std::mutex lock;
    std::condition_variable sentOne;
    int sends = 0;
    bool send(Packet) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++sends;
        sentOne.notify_all();
        return true;
    }
    bool waitForSends(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        // Gives up after 20 seconds and returns false, so a missing packet fails the test instead
        // of hanging it.
        return sentOne.wait_for(guard, std::chrono::seconds(20), [&] { return sends >= n; });
    }
    int sent()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sends;
    }
};

// With the real call sender: a debugger that leaves while the fan-out waits for another one's reply
// gets nothing more and is not waited for.
TEST(VEXIServerFanOut, ADebuggerThatLeavesWhileAnothersCallbackIsWaitedOnIsNotWaitedFor)
{
    // Far beyond the test's own bounds: only a reply or a debugger that leaves ends a wait.
    VEXICallSender sender(600000, nullptr);
    Responses responses;
    FakeTarget target;
    FakeHost host;
    FakeWrapper wrapper;
    VEXIServerImpl server(&responses, &sender, &host);
    server.bindTarget(&target, &wrapper);
    CountingChannel slow, leaving;
    // With the output callback on, an output has to wait for the debugger's reply, and the whole
    // test takes place inside that wait.
    std::vector<uint8_t> output(16, 0);
    output[VEXI_CB_AppliOutput] = 1;
    // slow registers first and is served first. The steps below need the fan-out to be waiting on
    // it while leaving is still to come.
    for (CountingChannel* on : {&slow, &leaving}) {
        // The handshake goes first because the 16 flags belong to 7.2.
        for (const WireBuffer& request :
             {bypassCommand("QPDI_VERSION 7.2"), words({0, 4}) + WireBuffer(output.begin(), output.end())})
            server.handleRequest(ChannelPacket{static_cast<uint32_t>(request.size()), request.data(), on});
    }
    ASSERT_EQ(server.callbackProxyCount(), 2u);

    testsupport::OutputCapture err(2);
    uint32_t written = 0;
    auto fanOut = std::async(std::launch::async, [&] { server.appliOutput(1, 3, &written, "abc"); });
    // The frame on slow proves that the fan-out is under way. Letting leaving go before this point
    // would test an ordinary departure.
    ASSERT_TRUE(slow.waitForSends(1));
    // Runs on its own thread, so the test can go on to answer slow even if onDisconnect() waits
    // for the fan-out.
    auto leave = std::async(std::launch::async, [&] { server.onDisconnect(&leaving); });
    // Polls for up to 20 seconds, 2000 times 10 ms. The proxy has to be gone while slow is still
    // unanswered.
    for (int i = 0; i < 2000 && server.callbackProxyCount() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.callbackProxyCount(), 1u);
    const WireBuffer answer = words({3, 0, 2, VEXI_CB_AppliOutput, 3});
    sender.onResponse(ChannelPacket{static_cast<uint32_t>(answer.size()), answer.data(), &slow});
    const bool ended = fanOut.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the fan-out waits for the debugger that left";
    // Frees a fan-out stuck on the departed channel, as get() would otherwise block until the
    // sender's long limit ran out.
    if (!ended)
        sender.abandonChannel(&leaving);
    // Both threads have to end before written is read and before the server and the channels go
    // out of scope.
    fanOut.get();
    leave.get();
    const std::string text = err.stop();
    // The departed channel was sent nothing, so the 3 bytes written come from slow's answer alone.
    EXPECT_EQ(leaving.sent(), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(text.find("cond timeout"), std::string::npos) << text;
}

TEST_F(ServerFixture, ConsoleInputWaitsForTheDebuggersNotice)
{
    // Without a debugger taking input, the host's console is read.
    char buffer[16] = {};
    uint32_t got = 0;
    server->appliInput(0, sizeof buffer, &got, buffer);
    EXPECT_EQ(std::string(buffer, got), "typed\n");

    handshake("7.0");
    addCallback(std::vector<uint8_t>(16, 1)); // flag 1 is cleared for this version
    // The debugger is registered but has not asked for input, so the console is read again and no
    // packet goes out.
    server->appliInput(0, sizeof buffer, &got, buffer);
    EXPECT_EQ(sender.count(), 0u);
    // This command turns the input callback on for the debugger that is already registered.
    call(bypassCommand("AcceptsAppliInput"));

    int replies = 0;
    // The first answer has 0 bytes, which means no input yet: the call has to wait for the notice
    // and ask again. The second answer brings xyz.
    sender.answer = [&](const WireBuffer&) {
        return ++replies == 1 ? words({2, 1, 0}) : words({2, 1, 3}) + bytes({'x', 'y', 'z'});
    };
    got = 0;
    // appliInput() blocks until the notice comes, so it runs beside the test, which has to send
    // that notice.
    std::thread simulation([&] { server->appliInput(0, sizeof buffer, &got, buffer); });
    // The notice must follow the first question but may overtake its answer, since the packet is
    // recorded before the script runs. It must not get lost in that case.
    sender.waitFor(1);
    EXPECT_EQ(call(words({0, 107, 0xFFFFFFFF})), words({0, 107, 0}));
    simulation.join();
    // One question before the notice and one after it; a server that polled would send more.
    EXPECT_EQ(sender.count(), 2u);
    EXPECT_EQ(std::string(buffer, got), "xyz");
}

TEST_F(ServerFixture, BrokerSelectionAndFactories)
{
    FakeBroker broker;
    // This server gets a broker in place of a bound target, so it starts with no simulation and
    // has to be given one by a selection.
    VEXIServerImpl brokerServer(&responses, &sender, &host);
    brokerServer.setBroker(&broker);
    auto brokerCall = [&](const WireBuffer& bytes) {
        size_t before = responses.replies.size();
        brokerServer.handleRequest(ChannelPacket{static_cast<uint32_t>(bytes.size()), bytes.data(), &channel});
        return responses.replies.size() > before ? responses.replies.back() : WireBuffer();
    };
    brokerCall(bypassCommand("QPDI_VERSION 7.2"));
    // Handles in the packets are object addresses widened to 64 bits, so the expected replies can
    // be built from the fakes.
    const uint64_t simHandle = reinterpret_cast<uintptr_t>(&broker.simulation);
    const uint64_t factoryHandle = reinterpret_cast<uintptr_t>(&broker.factory);

    // Nothing is selected yet: status 1 and no targets.
    EXPECT_EQ(brokerCall(words({0, 164, 0, 0, 0, 4})), words({0, 164, 1, 0}));
    // At 7.2 a handle takes two words, the low one first. 0x22 is the one that comes back in the
    // simulation callback below.
    WireBuffer select = words({0, 163, 5, 0x11, 0, 0x22, 0}) + bytes({1, 1, 1});
    WireBuffer selected = brokerCall(select);
    WireBuffer handle;
    M::writeU64(handle, simHandle);
    EXPECT_EQ(selected, words({0, 163}) + handle);
    // The id comes from the broker's own list of simulations, not from the 5 in the request.
    EXPECT_EQ(broker.selectedId, 7u);
    EXPECT_EQ(host.selected, 1u);

    WireBuffer infos = brokerCall(words({0, 164, 0, 0, 0, 4}));
    // Makes sure that the range taken next exists; the target record behind the first four words
    // is not compared.
    ASSERT_GE(infos.size(), 16u);
    EXPECT_EQ(WireBuffer(infos.begin(), infos.begin() + 16), words({0, 164, 0, 1}));

    // Simulation callbacks reach the selecting debugger with its handle.
    sender.sent.clear();
    brokerServer.simMessage("hello");
    ASSERT_EQ(sender.count(), 1u);
    WireBuffer message = words({1, 167, 0x22, 0});
    M::writeCountedText(message, "hello");
    EXPECT_EQ(sender.sent[0].bytes, message);

    // Factory: unknown handle gets status 1; instantiation while selected leaves the factory alone.
    EXPECT_EQ(brokerCall(words({0, 170, 0, 0, 0, 4})), words({0, 170, 1, 0}));
    WireBuffer fh;
    M::writeU64(fh, factoryHandle);
    // The known factory reports no parameters, so this is status 0 with a count of 0.
    EXPECT_EQ(brokerCall(words({0, 170}) + fh + words({0, 4})), words({0, 170, 0, 0}));
    VEXIMarshaller m(0x70002);
    WireBuffer inst = words({0, 171}) + fh;
    // The parameter values consist of this one record of invalid type, with no count in front.
    m.write(inst, VEXIParameterValue_t(0xFFFFFFFF, VEXI_PARAM_INVALID, 0, ""));
    inst = inst + words({0x33, 0, 0x44, 0}) + bytes({1, 1, 1});
    // The handle is that of the simulation already selected. The factory's made is still null, so
    // it cannot have come from there.
    EXPECT_EQ(brokerCall(inst), words({0, 171}) + handle);
    EXPECT_EQ(broker.factory.instantiated, 0u);

    // Release drops the proxies; shutdown releases the simulation; neither is answered.
    EXPECT_TRUE(brokerCall(words({0, 165, 0, 0}) + bytes({0})).empty());
    // Cleared, so a count of 0 after the message means that no proxy was left to take it.
    sender.sent.clear();
    brokerServer.simMessage("gone");
    EXPECT_EQ(sender.count(), 0u);
    EXPECT_TRUE(brokerCall(words({0, 161, 1})).empty());
    // The 1 in call 161 asks for a shutdown, which releases the simulation once and tells the host
    // once.
    EXPECT_EQ(broker.simulation.released, 1u);
    EXPECT_EQ(host.shutdowns, 1u);
    EXPECT_TRUE(channel.closed.empty());
}

// A channel that selected the simulation and closed keeps no run going: the selections it did not
// release are released, and once no channel holds one the server stops listening to the simulation.
TEST_F(ServerFixture, AClosedChannelReleasesTheSelectionsItHeld)
{
    FakeBroker broker;
    VEXIServerImpl brokerServer(&responses, &sender, &host);
    brokerServer.setBroker(&broker);
    FakeChannel other;
    FakeChannel quiet;
    auto brokerCall = [&](const WireBuffer& bytes, IChannel* on) {
        brokerServer.handleRequest(ChannelPacket{static_cast<uint32_t>(bytes.size()), bytes.data(), on});
    };
    // On these channels, which made no handshake, a handle is one word, so the request is shorter
    // than the 7.2 one.
    const WireBuffer select = words({0, 163, 0, 0x11, 0x22}) + bytes({0, 0, 0});
    // Four selections in all: two by channel and one each by other and quiet.
    brokerCall(select, &channel);
    brokerCall(select, &channel);
    brokerCall(select, &other);
    brokerCall(select, &quiet);
    // quiet releases its own; it holds nothing more.
    brokerCall(words({0, 161, 0}), &quiet);
    // The 0 in the request arrives as a release without shutdown.
    EXPECT_EQ(broker.simulation.releases, (std::vector<bool>{false}));

    brokerServer.onDisconnect(&channel);
    // Two more releases, one for each selection that channel made. other still holds one, so the
    // callback object stays.
    EXPECT_EQ(broker.simulation.releases, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(broker.simulation.removed, 0u);
    // The releases ran through the host, where a debugger's own release call runs.
    EXPECT_EQ(host.ran, 1u);
    // Closing a channel that gave back its selection must not release again, or the hold of
    // another channel would be lost.
    brokerServer.onDisconnect(&quiet);
    EXPECT_EQ(broker.simulation.releases.size(), 3u);
    EXPECT_EQ(broker.simulation.removed, 0u);

    // An end announced meanwhile is not forced on the simulation's other holders: the last channel
    // releases only its own hold, and the server's callback object goes.
    brokerServer.simShutdown();
    brokerServer.onDisconnect(&other);
    // The releases match the selections: four made, four given back.
    EXPECT_EQ(broker.simulation.releases, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(broker.simulation.removed, 1u);
    // A channel that never selected changes nothing.
    FakeChannel stranger;
    brokerServer.onDisconnect(&stranger);
    EXPECT_EQ(broker.simulation.releases.size(), 4u);
    EXPECT_EQ(broker.simulation.removed, 1u);
}
