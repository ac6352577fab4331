// The JSON-RPC side of the benchmarks that compare debugger round trips with QEMU's gdb stub:
// tolvex_system stopped at its start with a program, serving JSON-RPC on a loopback port, and a registered
// U64-JSON client that waits for answers and keeps the events that arrive meanwhile.
#pragma once

#include "bench/QuietChild.h"
#include "runtime/platform/Socket.h"
#include "selk/SelkU64Json.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The program has to declare this itself; posix_spawn below passes it on, so the child runs with
// the environment of the benchmark.
extern char** environ;

namespace benchselk {

using Clock = std::chrono::steady_clock;
// In milliseconds. It limits each single wait for the peer, not a whole call: an exchange that
// keeps receiving data may last longer.
constexpr int kWaitMs = 30000;
constexpr selk::r0master::SelkU64JsonEncodedName kInstName("instName");
constexpr selk::r0master::SelkU64JsonEncodedName kUniquify("uniquify");
constexpr selk::r0master::SelkU64JsonEncodedName kInstId("instId");
using selk::r0master::SelkU64JsonEncoder;
using selk::r0master::SelkU64JsonObjectReader;
using selk::r0master::SelkU64JsonReader;
using selk::r0master::SelkU64JsonRequestWriter;

// tolvex_system stopped at its start with the program loaded, serving JSON-RPC on a port of a range that
// starts at an OS-given one; its output is drained on a thread (and searched for the port line).
class SelkSystem {
public:
    // Starts the child, then the drain thread, then polls until that thread has published the
    // port, so a constructed object has a usable port().
    SelkSystem(const std::string& system, const std::string& elf)
    {
        // The port may be taken again before the child binds it, so the child gets up to 16 to
        // choose from. The sum is computed as int and cannot wrap: a first port of 65530 gives the
        // range 65530:65535.
        const uint16_t first = benchchild::freePort();
        std::vector<std::string> words = {system,
                                          "--selk-server",
                                          "-p",
                                          "--selk-port-range",
                                          std::to_string(first) + ":" + std::to_string(std::min(first + 15, 65535)),
                                          "-C",
                                          "IoT_Halvane_48.disable_visualisation=1",
                                          "-a",
                                          elf};
        for (const char* terminal : {"css.terminal_0", "css.terminal_1", "soc.terminal_2", "soc.terminal_3",
                                     "soc.terminal_4", "soc.terminal_5"})
            for (const char* setting : {".start_telnet=0", ".start_port=0", ".quiet=1"})
                words.insert(words.end(), {"-C", std::string(terminal) + setting});
        // These pointers lead into the strings of `words`, so `words` must not change from here
        // until the spawn. The null at the end is how posix_spawn finds the end of the list.
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // No search of PATH takes place here, so `system` has to be a path. Errors come back as
        // the return value, not through errno.
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child must hold the only write end. With this copy open, read() would never report
        // the end of the output and the join in stop() would hang.
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start " + system);
        }
        // The thread owns the read end and closes it itself. It has to read for as long as the
        // child lives, because a full pipe would block the child in its next write.
        drain_ = std::thread([this, fd = out[0]] { readOutput(fd); });
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kWaitMs);
        // ended_ cuts the wait short when the child exits early, for example on a bad argument,
        // instead of using up the 30 seconds.
        while (port_.load() == 0 && Clock::now() < end && !ended_.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (port_.load() == 0) {
            // A destructor does not run for an object whose constructor throws, and destroying a
            // joinable std::thread terminates the program, so the cleanup is called by hand.
            stop();
            throw std::runtime_error("tolvex_system printed no server port");
        }
    }
    ~SelkSystem() { stop(); }
    uint16_t port() const { return port_.load(); }

private:
    // Runs on drain_. A line may be spread over several reads, so it is collected in `line` and
    // looked at only when its newline arrives.
    void readOutput(int fd)
    {
        static const char kPortLine[] = "Selk server started listening to port ";
        std::string line;
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] != '\n') {
                    line.push_back(chunk[i]);
                    continue;
                }
                // The first matching line decides the port and later ones are ignored. sizeof
                // counts the terminating NUL, hence the - 1, and atoi stops at the first character
                // that is no digit.
                if (port_.load() == 0 && line.compare(0, sizeof kPortLine - 1, kPortLine) == 0)
                    port_.store(static_cast<uint16_t>(std::atoi(line.c_str() + sizeof kPortLine - 1)));
                line.clear();
            }
        }
        close(fd);
        ended_.store(true);
    }
    // The order matters: the child's exit closes the write end, which lets the reader finish, so
    // joining first would wait on a running child. A second call does nothing, as pid_ is then -1
    // and the thread is joined.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (drain_.joinable())
            drain_.join();
    }

    // Positive only while there is a child to signal and reap. kill() with -1 would address every
    // process it may signal, hence the test in stop().
    pid_t pid_ = -1;
    std::thread drain_;
    // Written by the drain thread and polled by the constructor; 0 means that no port line has
    // been seen yet.
    std::atomic<uint16_t> port_{0};
    std::atomic<bool> ended_{false};
};

// One registered U64-JSON connection; calls wait for their answer.
class SelkClient {
public:
    explicit SelkClient(uint16_t port)
    {
        socket_ = kl::platform::connectTcp("127.0.0.1", port, kWaitMs);
        if (!socket_.valid())
            throw std::runtime_error("cannot connect to the JSON-RPC server");
        kl::platform::setNoDelay(socket_);
        const std::string connect = "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json\r\n\r\n";
        socket_.sendAll(connect.data(), connect.size(), kWaitMs);
        std::string head;
        char c = 0;
        // Read byte by byte so that nothing after the blank line is taken: receiveFrame reads
        // straight from the socket and knows no leftover bytes. The size test keeps size() - 4
        // from wrapping.
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            if (!kl::platform::waitReadable(socket_.fd(), kWaitMs) || socket_.receive(&c, 1) != 1)
                throw std::runtime_error("no handshake answer");
            head.push_back(c);
        }
        // instId_ is still 0 here, so this first request carries the id 1.
        std::vector<uint64_t> answer = call("instanceRegistry_registerInstance", 0, [](SelkU64JsonRequestWriter& w) {
            w.addParam(kInstName, std::string("client.bench"));
            w.addParam(kUniquify, true);
        });
        // The result starts at word 4, after the header words that call() checks. call() returns
        // no answer of fewer than four words, so the subtraction cannot wrap.
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        SelkU64JsonObjectReader info = reader.openObject();
        info.getMember(kInstId, instId_);
    }

    // The answer's words; throws on an error answer.
    template <class Params>
    std::vector<uint64_t> call(const char* method, uint64_t target, Params params)
    {
        SelkU64JsonEncoder words;
        {
            SelkU64JsonRequestWriter writer = words.beginRequest(method, target);
            writer.setNotification(false);
            params(writer);
        }
        // The instance id fills the upper half and the counter the lower. With instance 5, the
        // call after the registration gets (5 << 32) | 2 = 21474836482. The counter is 32 bits
        // wide, so its overflow cannot reach the instance id.
        const uint64_t id = (instId_ << 32) | ++counter_;
        words.words()[1] = id;
        sendFrame(words.words());
        for (;;) {
            std::vector<uint64_t> answer = receiveFrame();
            // The top byte 0xE2 of word 0 marks an answer. Anything else, a frame under four words
            // included, is kept for waitEvent in order of arrival.
            if (answer.size() < 4 || (answer[0] >> 56) != 0xE2) {
                events_.push_back(std::move(answer));
                continue;
            }
            if (answer[1] != id)
                continue; // another answer
            if ((answer[3] & 0xFFFFFFFFu) != 0)
                throw std::runtime_error(std::string(method) + " answered an error");
            return answer;
        }
    }

    // The next event (a notification) that satisfies `wanted`, from those received meanwhile first; the
    // events before it are dropped.
    template <class Wanted>
    std::vector<uint64_t> waitEvent(Wanted wanted)
    {
        for (;;) {
            // Newly received events also pass through the queue, so `wanted` is applied in one
            // place and in order of arrival. The time limit applies to each receive, so a steady
            // stream of unwanted events keeps this waiting.
            while (!events_.empty()) {
                std::vector<uint64_t> event = std::move(events_.front());
                events_.pop_front();
                if (wanted(event))
                    return event;
            }
            std::vector<uint64_t> frame = receiveFrame();
            if (frame.size() >= 4 && (frame[0] >> 56) != 0xE2)
                events_.push_back(std::move(frame));
        }
    }
    uint64_t instId() const { return instId_; }

private:
    // A frame is a 12-byte tag, a 4-byte length in bytes, the words and a newline: 10 words give a
    // length of 80 and 97 bytes in all. Length and words go out in the host's byte order.
    void sendFrame(const std::vector<uint64_t>& words)
    {
        const uint32_t length = static_cast<uint32_t>(words.size() * 8);
        out_.assign("SelkU64Json:");
        out_.append(reinterpret_cast<const char*>(&length), 4);
        out_.append(reinterpret_cast<const char*>(words.data()), length);
        out_.push_back('\n');
        if (!socket_.sendAll(out_.data(), out_.size(), kWaitMs))
            throw std::runtime_error("send failed");
    }
    // TCP may deliver a frame in pieces, so this loops until `size` bytes are there. A size of 0
    // returns at once, which lets an empty frame through.
    void receiveExactly(void* into, size_t size)
    {
        char* at = static_cast<char*>(into);
        while (size > 0) {
            if (!kl::platform::waitReadable(socket_.fd(), kWaitMs))
                throw std::runtime_error("no answer");
            const ssize_t n = socket_.receive(at, size);
            if (n <= 0)
                throw std::runtime_error("connection closed");
            at += n;
            size -= static_cast<size_t>(n);
        }
    }
    std::vector<uint64_t> receiveFrame()
    {
        char head[16];
        receiveExactly(head, sizeof head);
        if (std::memcmp(head, "SelkU64Json:", 12) != 0)
            throw std::runtime_error("unexpected frame");
        uint32_t length = 0;
        std::memcpy(&length, head + 12, 4);
        // Without this test a length of 20 would allocate two words, 16 bytes, and then read 20
        // bytes into them.
        if (length % 8 != 0)
            throw std::runtime_error("frame of a length that is no number of words");
        std::vector<uint64_t> words(length / 8);
        receiveExactly(words.data(), length);
        // The newline has to be consumed, or the next frame's tag would be read one byte off.
        char newline = 0;
        receiveExactly(&newline, 1);
        return words;
    }

    kl::platform::Socket socket_;
    std::deque<std::vector<uint64_t>> events_;
    uint64_t instId_ = 0;
    uint32_t counter_ = 0;
    // Kept between calls so that its storage can be reused for the next frame.
    std::string out_;
};

// Waits until the named instance is registered (the system registers its cores while it starts) and
// answers its id.
inline uint64_t waitForInstance(SelkClient& client, const std::string& name)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        // An error answer reaches this loop as a runtime_error and counts as "not yet". The
        // deadline is tested only after a failed attempt, so at least one is made.
        try {
            std::vector<uint64_t> answer =
                client.call("instanceRegistry_getInstanceInfoByName", 0,
                            [&name](SelkU64JsonRequestWriter& w) { w.addParam(kInstName, name); });
            SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
            SelkU64JsonObjectReader info = reader.openObject();
            uint64_t id = 0;
            info.getMember(kInstId, id);
            return id;
        } catch (const std::runtime_error&) {
            if (Clock::now() > end)
                throw std::runtime_error("no instance " + name);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

} // namespace benchselk
