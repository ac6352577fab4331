// Round trips of instance_ping to instance 1 of a stopped tolvex_system over loopback (U64-JSON and
// JSON frames), next to QMP "query-status" of a stopped qemu-system-riscv32 in the same run. Each
// benchmark reports the median of 10k round trips in microseconds.
#include "bench/QuietChild.h"
#include "runtime/platform/Socket.h"
#include "selk/SelkU64Json.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>


namespace {

using namespace selk::r0master;
using Clock = std::chrono::steady_clock;
// The benchmarks run this loop themselves inside a single library iteration, since a median needs
// the time of each round trip.
constexpr int kRoundTrips = 10000;
constexpr int kWaitMs = 30000;

// A program of this run, ended when the benchmark ends; its output goes to /dev/null.
class Child {
public:
    explicit Child(const std::vector<std::string>& words) : pid_(benchchild::spawnQuiet(words)) {}
    // Waiting after the signal reaps the child, so it is gone before the next benchmark starts its
    // own program.
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The child needs time before it listens, so failed attempts are repeated every 50 ms for about 30
// seconds. After that the caller gets an invalid socket and has to test it.
kl::platform::Socket connectWhenListening(uint16_t port)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < end) {
        kl::platform::Socket socket = kl::platform::connectTcp("127.0.0.1", port, 1000);
        if (socket.valid()) {
            kl::platform::setNoDelay(socket);
            return socket;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return kl::platform::Socket();
}

// Reads until the buffer holds `done` bytes as judged by the predicate; false on an error.
template <class Done>
bool readUntil(const kl::platform::Socket& socket, std::string& buffer, Done done)
{
    char chunk[65536];
    // The predicate is tested before the first read, so data already in the buffer returns without
    // waiting. It has to look at the same `buffer`; bytes beyond what it asked for stay there for
    // the next call.
    while (!done()) {
        if (!kl::platform::waitReadable(socket.fd(), kWaitMs))
            return false;
        const ssize_t n = socket.receive(chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Sorts the caller's samples in place and needs at least one. For 10000 it takes index 5000, the
// upper of the two middle values.
double median(std::vector<double>& samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

const char* systemPath()
{
    const char* path = std::getenv("TOLVEX_SYSTEM");
    return path != nullptr ? path : TOLVEX_SYSTEM_PATH;
}

std::vector<std::string> systemCommand(uint16_t port)
{
    std::vector<std::string> words = {systemPath(), "-I", "--selk-port", std::to_string(port), "-C",
                                      "IoT_Halvane_48.disable_visualisation=1"};
    // Six terminals with three settings each add 18 "-C" pairs.
    for (const char* terminal : {"css.terminal_0", "css.terminal_1", "soc.terminal_2", "soc.terminal_3",
                                 "soc.terminal_4", "soc.terminal_5"})
        for (const char* setting : {".start_telnet=0", ".start_port=0", ".quiet=1"})
            words.insert(words.end(), {"-C", std::string(terminal) + setting});
    return words;
}

// Puts a 12-byte tag and a 4-byte byte count before the words and a newline after them;
// frameLength relies on the same layout.
std::string u64Frame(const std::vector<uint64_t>& words)
{
    const uint32_t length = static_cast<uint32_t>(words.size() * 8);
    std::string frame = "SelkU64Json:";
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(words.data()), length);
    return frame + "\n";
}

// `name` is given for the registration only; a null pointer leaves the request without parameters.
std::vector<uint64_t> request(const char* method, uint64_t target, uint64_t id, const std::string* name)
{
    SelkU64JsonEncoder words;
    {
        // The inner scope ends the writer before the id is put into word 1 and the words are
        // copied out.
        SelkU64JsonRequestWriter writer = words.beginRequest(method, target);
        writer.setNotification(false);
        if (name != nullptr) {
            writer.addParam(SelkU64JsonEncodedName("instName"), *name);
            writer.addParam(SelkU64JsonEncodedName("uniquify"), true);
        }
    }
    words.words()[1] = id;
    return words.words();
}

// The length of the first complete frame of either kind, 0 while incomplete.
size_t frameLength(const std::string& buffer)
{
    // The 17 bytes around the words are the tag (12), the length (4) and the newline (1): a length
    // of 80 is complete at 97 bytes. A buffer still shorter than 16 falls through to the 0 at the
    // end.
    if (buffer.compare(0, 12, "SelkU64Json:") == 0 && buffer.size() >= 16) {
        uint32_t length = 0;
        std::memcpy(&length, buffer.data() + 12, 4);
        return buffer.size() >= 17u + length ? 17u + length : 0;
    }
    if (buffer.compare(0, 9, "SelkJson:") == 0) {
        // The text form is the tag, a decimal length, a colon, the text and a newline. For
        // "SelkJson:25:" the colon is at 11, so the frame is complete at 11 + 1 + 25 + 1 = 38
        // bytes. Without the second colon the digits may still be arriving.
        const size_t colon = buffer.find(':', 9);
        if (colon == std::string::npos)
            return 0;
        const size_t total = colon + 1 + std::strtoull(buffer.c_str() + 9, nullptr, 10) + 1;
        return buffer.size() >= total ? total : 0;
    }
    return 0;
}

// Starts a system of its own, shakes hands, registers and then times the pings. `json` selects the
// format asked for in the handshake and the one the pings are sent in.
void selkPings(benchmark::State& state, bool json)
{
    const uint16_t port = benchchild::freePort();
    Child system(systemCommand(port));
    kl::platform::Socket socket = system.started() ? connectWhenListening(port) : kl::platform::Socket();
    if (!socket.valid()) {
        state.SkipWithError("tolvex_system did not start listening");
        return;
    }
    const std::string connect = std::string("CONNECT / SelkRpc/1.0\r\nSupported-Formats: ") +
                                (json ? "SelkJson" : "SelkU64Json") + "\r\n\r\n";
    std::string buffer;
    socket.sendAll(connect.data(), connect.size(), kWaitMs);
    if (!readUntil(socket, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos; })) {
        state.SkipWithError("no handshake answer");
        return;
    }
    // Removes only the handshake answer; whatever arrived behind it already belongs to the first
    // frame.
    buffer.erase(0, buffer.find("\r\n\r\n") + 4);
    const std::string name = "client.bench";
    // Sent as a U64-JSON frame in both modes, with the id 1. Only the answer differs in format,
    // which is why it is decoded in two ways below.
    const std::string registration = u64Frame(request("instanceRegistry_registerInstance", 0, 1, &name));
    socket.sendAll(registration.data(), registration.size(), kWaitMs);
    if (!readUntil(socket, buffer, [&] { return frameLength(buffer) != 0; })) {
        state.SkipWithError("no registration answer");
        return;
    }
    uint64_t instId = 0;
    if (json) {
        // The searched text is 9 characters long, so the number starts at at + 9, and strtoull
        // stops at the first character after it. If the member is missing, the id stays 0.
        const size_t at = buffer.find("\"instId\":");
        instId = at == std::string::npos ? 0 : std::strtoull(buffer.c_str() + at + 9, nullptr, 10);
    } else {
        // Takes off the 17 framing bytes: a frame of 97 bytes holds 10 words. They are copied from
        // offset 16 into a vector, so that they are properly aligned, and the result begins at
        // word 4.
        std::vector<uint64_t> words((frameLength(buffer) - 17) / 8);
        std::memcpy(words.data(), buffer.data() + 16, words.size() * 8);
        SelkU64JsonReader reader(words.data() + 4, words.size() - 4);
        SelkU64JsonObjectReader info = reader.openObject();
        info.getMember(SelkU64JsonEncodedName("instId"), instId);
    }
    buffer.erase(0, frameLength(buffer));
    std::vector<double> samples;
    samples.reserve(kRoundTrips);
    for (auto _ : state) {
        samples.clear();
        for (int i = 0; i < kRoundTrips; ++i) {
            // The instance id goes into the upper half. The lower half starts at 2 because the
            // registration used 1, so no two requests of this connection share an id.
            const uint64_t id = (instId << 32) | static_cast<uint64_t>(i + 2);
            std::string frame;
            if (json) {
                const std::string text = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                                         ",\"method\":\"instance_ping\",\"params\":{\"instId\":1}}";
                // The length counts the text alone, not the newline after it.
                frame = "SelkJson:" + std::to_string(text.size()) + ":" + text + "\n";
            } else {
                frame = u64Frame(request("instance_ping", 1, id, nullptr));
            }
            // The clock starts once the frame is built and stops when a complete answer is in the
            // buffer, so encoding the request and removing the answer are not part of the sample.
            const Clock::time_point start = Clock::now();
            socket.sendAll(frame.data(), frame.size(), kWaitMs);
            if (!readUntil(socket, buffer, [&] { return frameLength(buffer) != 0; })) {
                state.SkipWithError("no ping answer");
                return;
            }
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            buffer.erase(0, frameLength(buffer));
        }
    }
    // This counter is the result to read; the library's own time covers the whole loop of round
    // trips.
    state.counters["median_us"] = median(samples);
}

void qmpQueryStatus(benchmark::State& state)
{
    const uint16_t port = benchchild::freePort();
    // -S keeps the machine's CPU stopped, and wait=off lets QEMU start without waiting for a QMP
    // client to connect.
    Child qemu({"qemu-system-riscv32", "-S", "-M", "virt", "-bios", "none", "-nographic", "-qmp",
                "tcp:127.0.0.1:" + std::to_string(port) + ",server,wait=off"});
    kl::platform::Socket socket = qemu.started() ? connectWhenListening(port) : kl::platform::Socket();
    if (!socket.valid()) {
        state.SkipWithError("qemu-system-riscv32 is not available");
        return;
    }
    std::string buffer;
    // QMP messages arrive here one to a line, so a newline marks a complete one. If there is none,
    // npos + 1 wraps to 0 and takeLine removes nothing.
    auto line = [&] { return buffer.find('\n') != std::string::npos; };
    auto takeLine = [&] { buffer.erase(0, buffer.find('\n') + 1); };
    if (!readUntil(socket, buffer, line)) {
        state.SkipWithError("no QMP greeting");
        return;
    }
    takeLine();
    // QMP opens in negotiation mode and takes other commands only after this one, so its answer
    // has to be read before the queries start.
    const std::string capabilities = "{\"execute\":\"qmp_capabilities\"}\n";
    socket.sendAll(capabilities.data(), capabilities.size(), kWaitMs);
    readUntil(socket, buffer, line);
    takeLine();
    const std::string query = "{\"execute\":\"query-status\"}\n";
    std::vector<double> samples;
    samples.reserve(kRoundTrips);
    for (auto _ : state) {
        samples.clear();
        for (int i = 0; i < kRoundTrips; ++i) {
            // Spans the same stretch as in selkPings, from the send to a complete answer in the
            // buffer, so that the two medians can be compared.
            const Clock::time_point start = Clock::now();
            socket.sendAll(query.data(), query.size(), kWaitMs);
            if (!readUntil(socket, buffer, line)) {
                state.SkipWithError("no QMP answer");
                return;
            }
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            takeLine();
        }
    }
    state.counters["median_us"] = median(samples);
}

void BM_SelkPingU64Json(benchmark::State& state)
{
    selkPings(state, false);
}
void BM_SelkPingSelkJson(benchmark::State& state)
{
    selkPings(state, true);
}
void BM_QmpQueryStatus(benchmark::State& state)
{
    qmpQueryStatus(state);
}

// One iteration is fixed because the function already makes kRoundTrips exchanges; otherwise the
// library would choose how often to repeat the whole loop.
BENCHMARK(BM_SelkPingU64Json)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelkPingSelkJson)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmpQueryStatus)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    std::printf("Median of %d round trips each (median_us). Reference: QMP query-status of qemu-system-riscv32 "
                "-S; target: instance_ping over U64-JSON at most 1.0x the reference.\n",
                kRoundTrips);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
