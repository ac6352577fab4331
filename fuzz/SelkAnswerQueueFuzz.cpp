// A server-side connection on a socketpair, driven by operations read from the input: the peer sends a
// request, the answering side takes the next request and answers it with some bytes, the peer reads some
// bytes, the connection's thread makes a pass, other connections' unsent bytes change, the peer goes.
// After each step the connection is checked against a model: answers leave whole and in request order,
// nothing is dropped while the peer stays, requests are held exactly while the queue is past its bound,
// the queue holds at most the bound plus one answer, and once the peer is gone nothing is held.
#include "selk/SelkEngine.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"
#include "selk/SelkRequestGate.h"
#include "selk/SelkU64Json.h"
#include "selk/transport/SelkRpcAdapterTcp.h"
#include "selk/transport/SelkTcpSocket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using selk::SelkMessageAsyncEvent;
using selk::SelkRequestGate;
using selk::impl::SelkRpcAdapterTcp;
using selk::impl::SelkTcpSocket;
using namespace selk::r0master;

namespace {

// The registration's answer gives the peer this id, and it then fills the upper 32 bits of each
// request id the peer sends.
constexpr uint64_t kPeerInstance = 9;

// Aborting is what makes the fuzzer record the input as a failure, so a broken rule must end here
// rather than in a return value.
void fail(const char* what)
{
    std::fprintf(stderr, "SelkAnswerQueueFuzz: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

const SelkLogChannel& log()
{
    static SelkLogChannel* channel = new SelkLogChannel("fuzz.AnswerQueue");
    return *channel;
}

// A frame is the 12-character prefix, a 4-byte length in the host's byte order, the words and a
// newline. The length counts only the words' bytes: 3 words give a length of 24 and a frame of 41
// bytes.
std::string u64Frame(const std::vector<uint64_t>& words)
{
    const uint32_t length = static_cast<uint32_t>(words.size() * 8);
    std::string frame = "SelkU64Json:";
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(words.data()), length);
    return frame + "\n";
}

// The writer's scope ends before the id is put into word 1, so whatever its destructor adds is in
// the words before they are copied out. The registration is addressed to 0, which is how Receiver
// tells it from the calls.
std::vector<uint64_t> request(uint64_t id, bool registration)
{
    SelkU64JsonEncoder encoder;
    {
        SelkU64JsonRequestWriter writer = encoder.beginRequest(
            registration ? "instanceRegistry_registerInstance" : "fuzz_call", registration ? 0 : 3);
        writer.setNotification(false);
    }
    encoder.words()[1] = id;
    return encoder.words();
}

std::vector<uint64_t> response(uint64_t id, size_t bytes, bool registration)
{
    SelkU64JsonEncoder encoder;
    // Holds the header's place; it is filled in last because its low bits carry the word count,
    // known only once the payload is written.
    encoder.writeWord(0);
    encoder.writeWord(id);
    // The upper half of the request id is the asking instance, so an answer to a peer's call
    // carries 9 here.
    encoder.writeWord(id >> 32);
    encoder.writeWord(0);
    if (registration) {
        SelkU64JsonObjectWriter info = encoder.beginObject();
        info.addMember(SelkU64JsonEncodedName("instId"), kPeerInstance);
    } else {
        // The letter follows the id, so neighbouring answers differ and a swap shows in the byte
        // comparison even when their lengths match.
        encoder.writeString(std::string(bytes, static_cast<char>('a' + id % 26)));
    }
    encoder.words()[0] = (uint64_t(0xE2) << 56) | (uint64_t(0x20) << 48) | encoder.size();
    return encoder.words();
}

// Reads the input as small numbers; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return used_ >= size_; }
    // Takes up to two bytes, high byte first: 1 then 2 make 258, which is 2 for a range of 8.
    // Values reach 65535, above the largest range used, 3 * 16384 = 49152.
    uint32_t next(uint32_t range)
    {
        uint32_t value = 0;
        for (int i = 0; i < 2 && used_ < size_; ++i)
            value = value << 8 | data_[used_++];
        return range == 0 ? 0 : value % range;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

// The simulation's side: takes each request handed to it and counts it.
class Answerer : public SelkInterface {
public:
    void selkHandleMessage(const uint64_t* message) override
    {
        // accepted doubles as the next expected sequence number, so a skipped, repeated or swapped
        // request fails here.
        check(message[1] >> 32 == kPeerInstance && (message[1] & 0xFFFFFFFFu) == accepted,
              "a request reached the answering side out of order");
        ++accepted;
        // answerNext clears this before running an event and reads it afterwards to learn whether
        // the request got through or was held.
        reached = true;
    }
    uint64_t accepted = 0;
    bool reached = false;
};

// Where the connection hands the peer's requests on: each becomes an event on its way to the answering
// side, as it would on the way to the simulation thread.
class Receiver : public SelkInterface {
public:
    explicit Receiver(Answerer& answerer) : answerer_(answerer) {}
    void selkHandleMessage(const uint64_t* message) override
    {
        check((message[0] >> 56) == 0xE0, "the connection handed on something other than a request");
        // The registration only leaves its id for open() to check; it takes no part in the
        // sequence count.
        if (message[2] == 0) {
            registration = message[1];
            return;
        }
        // Kept so that the model can still ask whether requests are held after the hand-over, and
        // even after the adapter is destroyed.
        gate = SelkRequestGate::current();
        check(gate != nullptr, "a request was handed on outside its connection's gate");
        const uint64_t seq = message[1] & 0xFFFFFFFFu;
        // A lower number is a request handed on again after being held. It counts in handed but
        // not in read. With read at 5, number 3 is a repeat, 5 is new, and 6 fails because 5 was
        // skipped.
        if (seq >= read) {
            check(seq == read, "requests were read out of order");
            ++read;
        }
        ++handed;
        // The event waits here until answerNext runs it or the destructor of Run cancels it.
        onTheirWay.push_back(new SelkMessageAsyncEvent(&answerer_, message));
    }
    uint64_t registration = ~uint64_t(0);
    uint64_t read = 0;
    uint64_t handed = 0;
    std::shared_ptr<SelkRequestGate> gate;
    std::deque<SelkMessageAsyncEvent*> onTheirWay;

private:
    Answerer& answerer_;
};

// The least the adapter needs from a connection: it leads to the receiver and has no channels or
// queued messages of its own.
class Connection : public SelkConnectionInterface {
public:
    explicit Connection(SelkInterface& remote) : remote_(remote) {}
    uint64_t registerChannel(SelkInterface*) override { return 1; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool) override { return 0; }
    SelkInterface* getRemoteInterface() override { return &remote_; }
    void setProxyInterface(SelkProxyInterface*) override {}

private:
    SelkInterface& remote_;
};

// Plays the peer, the connection's thread and the answering side in one thread, and keeps the
// model beside them: expected_ is all that was answered, received_ all that the peer has read.
class Run {
public:
    explicit Run(uint64_t limit) : limit_(limit), receiver_(answerer_), connection_(receiver_)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            fail("no socketpair");
        // A small kernel buffer, so that the queue fills and sends are partial.
        const int small = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // Both ends must be non-blocking, since one thread drives them and a blocked call would
        // leave nobody to make room or send data.
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        peer_ = fds[1];
        server_ = std::make_unique<SelkTcpSocket>(log(), 0, kl::platform::Socket(fds[0]), 0, 0);
        // The socket and the adapter share one tally: the socket counts its unsent bytes in it and
        // the adapter weighs the total against the bound for all connections.
        server_->setSendTally(&tally_);
        // The variable is set only around the adapter's construction, so the limit has to be
        // picked up there.
        setenv("SELK_TCP_SEND_BUFFER_LIMIT", std::to_string(limit).c_str(), 1);
        adapter_ = std::make_unique<SelkRpcAdapterTcp>(log());
        unsetenv("SELK_TCP_SEND_BUFFER_LIMIT");
        adapter_->setAllPeersTally(&tally_);
        if (adapter_->attachServer(0, server_.get(), nullptr, &connection_) != 0)
            fail("attach failed");
        open();
    }
    ~Run()
    {
        if (peer_ >= 0)
            close(peer_);
        // The adapter goes first because it was given a plain pointer to the socket.
        adapter_.reset();
        server_.reset();
        for (SelkMessageAsyncEvent* event : receiver_.onTheirWay)
            event->cancel();
    }

    void step(Input& input)
    {
        // Sending and answering get two of the eight choices each. The peer leaves only on choice
        // 7 followed by a 0 out of 8, so most runs get some traffic first.
        switch (input.next(8)) {
        case 0:
        case 1: sendRequest(); break;
        case 2:
        case 3: answerNext(input.next(static_cast<uint32_t>(3 * limit_))); break;
        case 4: peerReads(1 + input.next(static_cast<uint32_t>(2 * limit_))); break;
        case 5: pass(); break;
        case 6: {
            // Other connections' unsent bytes: none, just under all connections' bound, or past it.
            const uint64_t bound = std::max(SelkRpcAdapterTcp::kAllPeersBound, limit_);
            // The middle value leaves room for half of this connection's limit, so its own queue
            // can tip the total past the bound.
            const uint64_t choices[] = {0, bound - limit_ / 2, bound + 1};
            const uint64_t others = choices[input.next(3)];
            // When the new value is smaller, the unsigned difference wraps and the addition still
            // lowers the tally by the right amount.
            tally_.fetch_add(others - others_);
            others_ = others;
            break;
        }
        default:
            if (input.next(8) == 0)
                peerGoes();
            else
                pass();
            break;
        }
        checkQueue();
    }

    // Every request is answered and every answer read while the peer stays; once it goes, the
    // connection ends and nothing stays held.
    void finish()
    {
        // The round limit turns a connection that makes no progress into a failed check instead of
        // an endless loop.
        const uint64_t rounds = 4 * sent_ + 100;
        for (uint64_t round = 0; round < rounds && adapter_ != nullptr; ++round) {
            if (peer_ >= 0 && answerer_.accepted == sent_ && received_.size() == expected_.size())
                return;
            // A held request also leaves this queue; it has to come back through the receiver in a
            // later pass before it can be answered.
            while (!receiver_.onTheirWay.empty())
                answerNext(8);
            if (peer_ >= 0)
                peerReads(~size_t(0));
            pass();
            checkQueue();
        }
        check(peer_ < 0, "a peer that reads was not given every answer");
        check(adapter_ == nullptr, "the connection of a peer that went did not end");
    }

private:
    // The model's own rule for when requests must be held. An empty queue never holds them,
    // however large the answers or the total. Otherwise there must be room for two answers of the
    // largest size so far: with a limit of 512 and 200 queued, 312 is left, so a largest answer of
    // 156 passes and 157 does not.
    bool shut() const
    {
        const uint64_t queued = server_->pendingSendDataSize();
        if (queued == 0)
            return false;
        // The first test also protects the second, whose subtraction would wrap if the queue were
        // past the limit.
        if (queued > limit_ || largest_ > (limit_ - queued) / 2)
            return true;
        return tally_.load() > std::max(SelkRpcAdapterTcp::kAllPeersBound, limit_);
    }

    size_t unread() const
    {
        int count = 0;
        if (ioctl(peer_, FIONREAD, &count) != 0)
            fail("FIONREAD failed");
        return static_cast<size_t>(count);
    }

    void write(const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            // When the socket is full, the server side reads to make room and the send is tried
            // again.
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (server_ == nullptr || !server_->isConnected() || server_->sendReceive() != 0)
                fail("the server side stopped taking the peer's bytes");
        }
    }

    // The handshake and the peer's registration, answered, read whole.
    void open()
    {
        write("CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json\r\n\r\n");
        adapter_->processServerConnection();
        check(adapter_->isConnected(), "the handshake failed");
        write(u64Frame(request(77, true)));
        adapter_->processServerConnection();
        check(receiver_.registration == 77, "the registration was not handed on");
        const std::vector<uint64_t> answer = response(77, 0, true);
        // The registration's answer is the first to pass through the queue, so it sets the
        // starting size. It is not added to expected_, because it is read whole here.
        largest_ = u64Frame(answer).size();
        adapter_->selkHandleMessage(answer.data());
        std::string got;
        // Waits for the end of the handshake's header and then for as many bytes as the answer's
        // frame has, pushing out queued bytes whenever nothing can be read.
        while (got.find("\r\n\r\n") == std::string::npos ||
               got.size() - got.find("\r\n\r\n") - 4 < u64Frame(answer).size()) {
            char chunk[4096];
            const ssize_t n = recv(peer_, chunk, sizeof chunk, 0);
            if (n > 0)
                got.append(chunk, static_cast<size_t>(n));
            else if (server_->sendPendingData() != 0)
                fail("the opening did not arrive");
        }
        check(got.substr(got.find("\r\n\r\n") + 4) == u64Frame(answer), "the registration's answer was altered");
        check(server_->pendingSendDataSize() == 0, "bytes left after the opening");
    }

    void sendRequest()
    {
        if (peer_ < 0)
            return;
        write(u64Frame(request(kPeerInstance << 32 | sent_, false)));
        ++sent_;
    }

    void answerNext(size_t bytes)
    {
        if (receiver_.onTheirWay.empty())
            return;
        SelkMessageAsyncEvent* event = receiver_.onTheirWay.front();
        receiver_.onTheirWay.pop_front();
        const uint64_t id = event->message()[1];
        // Worked out before the event runs, because answering changes the queue. A gate that
        // already holds must hold this request too, or it would overtake earlier ones.
        const bool held = adapter_ == nullptr || receiver_.gate->holding() || shut();
        answerer_.reached = false;
        event->run();
        check(answerer_.reached != held,
              held ? "a request went on past the bound" : "a request was held within the bound");
        if (!held) {
            const std::vector<uint64_t> answer = response(id, bytes, false);
            const std::string frame = u64Frame(answer);
            // The new frame must be counted in largest_ and expected_ before the next checkQueue,
            // which relies on both.
            largest_ = std::max<uint64_t>(largest_, frame.size());
            expected_ += frame;
            adapter_->selkHandleMessage(answer.data());
        }
    }

    void peerReads(size_t count)
    {
        if (peer_ < 0)
            return;
        char chunk[65536];
        while (count > 0) {
            const ssize_t n = recv(peer_, chunk, std::min(count, sizeof chunk), 0);
            if (n <= 0)
                break;
            // The size test comes first, so the comparison stays within the expected bytes.
            check(received_.size() + n <= expected_.size() &&
                      expected_.compare(received_.size(), static_cast<size_t>(n), chunk, static_cast<size_t>(n)) == 0,
                  "the peer read other bytes than the answers in request order");
            received_.append(chunk, static_cast<size_t>(n));
            count -= static_cast<size_t>(n);
        }
    }

    // One pass of the connection's thread, then the server's removal of a connection that ended.
    void pass()
    {
        if (adapter_ == nullptr)
            return;
        // Noted before the pass, which may itself put new events on their way. The two stricter
        // checks below apply only if none were waiting beforehand.
        const bool inTransit = !receiver_.onTheirWay.empty();
        const uint64_t handed = receiver_.handed;
        adapter_->processServerConnection();
        if (server_->isConnected()) {
            check(receiver_.handed == handed || !shut(), "requests were taken past the bound");
            if (!inTransit && !shut() && peer_ >= 0) {
                check(receiver_.gate == nullptr || !receiver_.gate->holding(), "requests stayed held within the bound");
                check(receiver_.read == sent_, "requests stayed unread within the bound");
            }
            return;
        }
        check(peer_ < 0, "the connection of a peer that stays ended");
        // Pending requests are failed while the adapter still exists; after that the gate must no
        // longer hold anything.
        adapter_->failPendingRequests();
        adapter_.reset();
        server_->setSendTally(nullptr);
        server_.reset();
        check(receiver_.gate == nullptr || !receiver_.gate->holding(), "requests stayed held after the peer went");
    }

    void peerGoes()
    {
        if (peer_ < 0)
            return;
        close(peer_);
        // -1 marks the peer as gone for the other methods; the server side learns of it in a later
        // pass.
        peer_ = -1;
    }

    void checkQueue()
    {
        if (server_ == nullptr)
            return;
        const uint64_t queued = server_->pendingSendDataSize();
        check(tally_.load() == queued + others_, "the tally differs from the queue");
        check(queued <= limit_ + largest_, "the queue holds more than the bound and one answer");
        // Each answered byte is in one of three places: read by the peer, in the kernel's buffer
        // or in the queue. With 1000 expected, 300 read and 500 in the kernel, 200 must be queued.
        if (peer_ >= 0)
            check(received_.size() + unread() + queued == expected_.size(), "answer bytes were lost or added");
    }

    uint64_t limit_;
    // The order of these members matters: the receiver refers to the answerer and the connection
    // to the receiver, and tally_ must outlive the socket and adapter that hold its address.
    Answerer answerer_;
    Receiver receiver_;
    Connection connection_;
    std::atomic<uint64_t> tally_{0};
    uint64_t others_ = 0;
    int peer_ = -1;
    std::unique_ptr<SelkTcpSocket> server_;
    std::unique_ptr<SelkRpcAdapterTcp> adapter_;
    uint64_t sent_ = 0;
    uint64_t largest_ = 0;
    std::string expected_;
    std::string received_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte sets the limit, so 3 gives 2048 and 31 gives 16384. The cap on size bounds
    // the number of steps.
    if (size < 1 || size > 4096)
        return 0;
    // A send limit of 512 bytes to 16 KiB.
    Run run(512 + uint64_t(data[0] % 32) * 512);
    Input input(data + 1, size - 1);
    // Each step uses up at least one byte, so the loop ends.
    while (!input.done())
        run.step(input);
    run.finish();
    return 0;
}
