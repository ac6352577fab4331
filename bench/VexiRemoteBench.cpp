// Round trip of a 4-byte memory read: over the debug-interface server of a stopped board (loopback),
// through the server's dispatcher in-process on a memory target, and QEMU's gdb stub on the same ELF.
// Wall-clock time per read; the summary compares the fastest repetitions of the rows above it.
#include "bench/FastestRunReporter.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIMarshaller.h"
#include "debug/VEXIServerImpl.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace eslapi;
using M = VEXIMarshaller;

namespace {

// Binds to port 0 so that the kernel picks an unused loopback port, reads the number back with
// getsockname, and closes the socket so that another process can listen there.
int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Retries while the server is still starting: 500 attempts with 10 ms sleeps give it about 5 s.
// Each attempt uses a new socket, and the caller owns the one returned.
int connectTo(int port)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // Requests are tiny, and without this Nagle's algorithm could hold one back until the
            // previous small segment is acknowledged, which would be measured as read time.
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        close(fd);
        usleep(10000);
    }
    throw std::runtime_error("cannot connect");
}

// A stream socket may deliver a frame in pieces, so this loops until n bytes have arrived. False
// means the peer closed or recv failed, with p perhaps partly filled.
bool recvAll(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

// Starts args[0], which must be a path because execv does not search PATH, with its stdout on a
// pipe. The caller gets the read end and must close it, and must also reap the child.
pid_t spawn(const std::vector<std::string>& args, int* stdoutFd)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's write end closed, a reader of the pipe sees end of file once the child is
    // gone.
    close(fds[1]);
    *stdoutFd = fds[0];
    return pid;
}

// A stopped board with a debugger bound to its core.
struct RemoteBoard {
    pid_t pid = -1;
    FILE* out = nullptr;
    int fd = -1;
    uint32_t seq = 0;

    RemoteBoard()
    {
        // Port 0 in the parameters leaves the choice to the board, so its output is read until the
        // line that names the port. The number is the last word: "listening to port 7100" gives
        // 7100. If the board exits first, fgets returns null and the constructor throws.
        int outFd = -1;
        pid = spawn({TOLVEX_SYSTEM_PATH, "-S", "-p", "-a", DEBUGEE_ELF_PATH, "-C",
                     "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1", "-C",
                     "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1", "-C",
                     "REMOTE_CONNECTION.VEXIServer.port=0"},
                    &outFd);
        out = fdopen(outFd, "r");
        char line[4096];
        int port = -1;
        while (port < 0 && fgets(line, sizeof line, out) != nullptr)
            if (std::strstr(line, "listening to port") != nullptr)
                port = std::atoi(std::strrchr(line, ' ') + 1);
        if (port < 0)
            throw std::runtime_error("board printed no port");
        // The broker channel comes first: its select call is answered before the core's channel is
        // opened, and it stays connected until the destructor. On each new connection the server's
        // opening frame has to be read before bind, or it would be taken for bind's reply.
        brokerFd = connectTo(port);
        frame(brokerFd);
        bind(brokerFd, "_BROKER_CHANNEL_");
        handshake(brokerFd);
        WireBuffer select = words({3, ++seq, 0, 163, 0});
        M::writeU64(select, 1);
        M::writeU64(select, 2);
        select.insert(select.end(), {0, 0, 0});
        send(brokerFd, select);
        frame(brokerFd);
        fd = connectTo(port);
        frame(fd);
        bind(fd, "css.cluster.cpu0");
        handshake(fd);
        port_ = port;
        settle();
    }
    // Measured from the board's stopped state on: the stop is asked for and its mode read back,
    // then reads go on until two rounds of them take the same time.
    void settle()
    {
        call({18});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            const WireBuffer reply = call({14});
            // Starts as 1 so that a reply too short to hold the mode at bytes 16 to 19 counts as
            // not yet stopped and the poll goes on.
            uint32_t mode = 1;
            if (reply.size() >= 20)
                std::memcpy(&mode, reply.data() + 16, 4);
            if (mode == 0)
                break;
            usleep(10000);
        }
        // Each round times 200 reads and is compared with the round before; within 10% counts as
        // the same. After a 10 ms round, 9.5 ms ends the loop and 8 ms does not. The first round
        // has nothing to compare with, and 50 rounds are the limit.
        double last = 0;
        for (int round = 0; round < 50; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 200; ++i)
                read4();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (last > 0 && took > 0.9 * last && took < 1.1 * last)
                break;
            last = took;
        }
    }
    // A call of the bound core without arguments; its reply.
    WireBuffer call(std::initializer_list<uint32_t> id)
    {
        // The same three leading words as in read4, with seq raised for each call; the words of id
        // follow them.
        WireBuffer b = words({3, ++seq, 0});
        for (uint32_t w : id)
            M::writeU32(b, w);
        send(fd, b);
        return frame(fd);
    }
    // A second debugger bound to the same core that calls nothing.
    void bindIdleChannel()
    {
        // A non-negative idleFd also records that the channel exists, which keeps the benchmark
        // from binding another one each time it is entered.
        idleFd = connectTo(port_);
        frame(idleFd);
        bind(idleFd, "css.cluster.cpu0");
        handshake(idleFd);
    }
    ~RemoteBoard()
    {
        if (idleFd >= 0)
            close(idleFd);
        close(fd);
        close(brokerFd);
        // The board does not end by itself, so it is killed, and waitpid then reaps it so that no
        // zombie is left.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        fclose(out);
    }
    static WireBuffer words(std::initializer_list<uint32_t> list)
    {
        WireBuffer b;
        for (uint32_t w : list)
            M::writeU32(b, w);
        return b;
    }
    static void send(int to, const WireBuffer& payload)
    {
        // Length and payload go out in one buffer, so a request is one write. The length does not
        // count its own four bytes: read4's ten words and one byte are sent with a length of 41.
        // Inside this class the plain name send means this method, hence the :: on the socket
        // call.
        WireBuffer b;
        M::writeU32(b, static_cast<uint32_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        ::send(to, b.data(), b.size(), MSG_NOSIGNAL);
    }
    static WireBuffer frame(int from)
    {
        uint8_t len[4];
        if (!recvAll(from, len, 4))
            throw std::runtime_error("connection closed");
        // The length is little-endian: bytes 29 00 00 00 (hex) give 41. The top byte is widened to
        // unsigned first, because shifting it as an int could reach the sign bit.
        WireBuffer b(len[0] | len[1] << 8 | len[2] << 16 | uint32_t(len[3]) << 24);
        recvAll(from, b.data(), b.size());
        return b;
    }
    static void bind(int to, const char* name)
    {
        WireBuffer b = words({7});
        M::writeWholeText(b, name);
        send(to, b);
        // The reply is read only to keep the stream in step; left unread, it would be returned as
        // the answer to the next call.
        frame(to);
    }
    static void handshake(int to)
    {
        const char command[] = "QPDI_VERSION 7.2";
        // sizeof counts the terminating null, so the third word is 17 for the 16 visible
        // characters.
        WireBuffer b = words({0, 6, sizeof command});
        M::writeWholeText(b, command);
        M::writeU32(b, 0);
        send(to, b);
        frame(to);
    }
    uint32_t read4()
    {
        // One request is outstanding at a time, so the next frame is taken as its reply, and the
        // value is copied from byte 20 of it. InProcess builds the same request, so a change here
        // belongs there too.
        WireBuffer b = words({3, ++seq, 0, 25, 0, 0, 0x80000000, 0, 4, 1});
        b.push_back(0);
        send(fd, b);
        WireBuffer reply = frame(fd);
        uint32_t value = 0;
        std::memcpy(&value, reply.data() + 20, 4);
        return value;
    }
    int brokerFd = -1;
    int idleFd = -1;
    int port_ = -1;
};

// QEMU's virt machine halted at its start, with the program loaded, behind its gdb stub.
struct QemuStub {
    pid_t pid = -1;
    int fd = -1;
    int outFd = -1;
    QemuStub()
    {
        // QEMU is told its port on the command line, so a free one has to be found before it
        // starts.
        const int port = freePort();
        pid = spawn({QEMU_SYSTEM_PATH, "-M", "virt", "-nographic", "-S", "-bios", "none", "-kernel", DEBUGEE_ELF_PATH,
                     "-gdb", "tcp:127.0.0.1:" + std::to_string(port), "-monitor", "none", "-serial", "none"},
                    &outFd);
        try {
            fd = connectTo(port);
            // A first read proves the stub answers.
            if (read4().size() != 8)
                throw std::runtime_error("unexpected memory reply");
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the child is
            // ended here. fd is still -1 if the connection was what failed.
            stop();
            throw;
        }
    }
    void stop()
    {
        if (fd >= 0)
            close(fd);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(outFd);
    }
    ~QemuStub() { stop(); }
    void packet(const std::string& body)
    {
        // The checksum is the byte sum modulo 256 in two hex digits. For "m80000000,4" the sum is
        // 597, which leaves 85, so the packet ends in "#55".
        unsigned sum = 0;
        for (char c : body)
            sum += uint8_t(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
        const std::string p = "$" + body + tail;
        ::send(fd, p.data(), p.size(), MSG_NOSIGNAL);
    }
    // One reply packet's body; the stub's ack is skipped and the reply acknowledged.
    std::string receive(bool ack)
    {
        std::string body;
        char c = 0;
        // Skipping to '$' drops the '+' with which the stub acknowledges the request.
        do {
            if (recv(fd, &c, 1, 0) != 1)
                throw std::runtime_error("stub closed");
        } while (c != '$');
        for (;;) {
            if (recv(fd, &c, 1, 0) != 1)
                throw std::runtime_error("stub closed");
            if (c == '#')
                break;
            body.push_back(c);
        }
        // The two checksum digits must be taken off the stream even though they are not compared.
        char sum[2];
        recvAll(fd, reinterpret_cast<uint8_t*>(sum), 2);
        if (ack)
            ::send(fd, "+", 1, MSG_NOSIGNAL);
        return body;
    }
    std::string read4()
    {
        // Four bytes come back as eight hex digits, which is the length the constructor checks; an
        // error reply such as "E01" is shorter.
        packet("m80000000,4");
        return receive(true);
    }
};

// Sixteen bytes repeated over the whole address space: only the low four address bits count, so
// 0x80000000 reads offset 0.
struct MemoryTarget : VEXIAllUnsupported {
    uint8_t memory[16] = {0x13, 0, 0, 0};
    VEXIReturn_t VEXIMemRead(VEXIAddrComplete_t a, uint32_t units, uint32_t size, uint8_t* data, uint32_t* actual,
                             uint8_t) override
    {
        // The product is taken in 64 bits so that large counts cannot wrap past the check. Four
        // bytes at offset 12 just fit; at offset 13 they are refused.
        if ((a.location.addr & 0xF) + uint64_t(units) * size > sizeof memory)
            return VEXI_STATUS_IllegalArgument;
        std::memcpy(data, memory + (a.location.addr & 0xF), size_t(units) * size);
        *actual = units;
        return VEXI_STATUS_OK;
    }
};

struct NullChannel : IChannel {
    uint32_t getPeerVersion() override { return 0x70002; }
    void setPeerVersion(uint32_t) override {}
    IRequestServer* getBoundReceiver() override { return nullptr; }
    bool send(Packet) override { return true; }
    bool sendResponse(Packet) override { return true; }
    bool isValid() override { return true; }
    void disconnect() override {}
    int32_t getChannelId() override { return 1; }
    void closeForBadInput(const std::string&) override {}
};

// Copies the value out during the callback, from the same offset 20 that RemoteBoard::read4 uses.
struct KeepReply : IResponseReceiver {
    uint32_t value = 0;
    void handleResponse(ChannelPacket r) override { std::memcpy(&value, r.data + 20, 4); }
};

struct NoSender : ICallSender {
    void abortWait() override {}
    Packet sendCallAndWait(Packet, IChannel*) override { return Packet{}; }
    void sendPacket(Packet, IChannel*) override {}
    void onResponse(ChannelPacket) override {}
};

struct InProcess {
    MemoryTarget target;
    NullChannel channel;
    KeepReply reply;
    NoSender sender;
    // Declared after the objects it is given pointers to, so they are built before the server and
    // destroyed after it.
    VEXIServerImpl server{&reply, &sender, nullptr};
    WireBuffer request;
    InProcess()
    {
        server.bindTarget(&target, nullptr);
        request = RemoteBoard::words({3, 1, 0, 25, 0, 0, 0x80000000, 0, 4, 1});
        request.push_back(0);
    }
    uint32_t read4()
    {
        // The value is returned straight after the call, so this relies on the server delivering
        // its response before handleRequest returns.
        server.handleRequest(ChannelPacket{static_cast<uint32_t>(request.size()), request.data(), &channel});
        return reply.value;
    }
};

// Empty until main fills them; qemu stays empty if its stub cannot be started, and its benchmark
// is then not registered.
std::unique_ptr<RemoteBoard> board;
std::unique_ptr<QemuStub> qemu;
InProcess inProcess;

void BM_RemoteMemRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(board->read4());
}

void BM_RemoteMemReadWithIdleChannel(benchmark::State& state)
{
    if (board->idleFd < 0)
        board->bindIdleChannel();
    for (auto _ : state)
        benchmark::DoNotOptimize(board->read4());
}

void BM_InProcessDispatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(inProcess.read4());
}

void BM_QemuGdbStub(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qemu->read4());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    board = std::make_unique<RemoteBoard>();
    if (board->read4() != 0x00000297u && board->read4() == 0)
        std::fprintf(stderr, "warning: unexpected word at 0x80000000\n");
    try {
        qemu = std::make_unique<QemuStub>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QEMU comparison skipped: %s\n", e.what());
    }
    // Real time is needed because a remote read is mostly spent waiting in recv, which CPU time
    // would leave out. The repetitions give the summary several runs to pick the fastest from.
    benchmark::RegisterBenchmark("RemoteMemRead4", BM_RemoteMemRead)->UseRealTime()->Repetitions(3);
    benchmark::RegisterBenchmark("InProcessDispatchMemRead4", BM_InProcessDispatch)->UseRealTime()->Repetitions(3);
    if (qemu)
        benchmark::RegisterBenchmark("QemuGdbStubRead4", BM_QemuGdbStub)->UseRealTime()->Repetitions(3);
    // Last of the board's rows: the idle channel stays bound from here on.
    benchmark::RegisterBenchmark("RemoteMemRead4WithIdleChannel", BM_RemoteMemReadWithIdleChannel)
        ->UseRealTime()
        ->Repetitions(3);
    FastestRunReporter reporter(false, true);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double remote = 0, local = 0, ratio = 0;
    std::printf("\nFastest repetitions (wall-clock time per read):\n");
    if (reporter.fastest("RemoteMemRead4", remote) && reporter.fastest("InProcessDispatchMemRead4", local))
        std::printf("  remote %.0f ns, in-process %.0f ns: remote / in-process = %.1fx\n", remote, local,
                    remote / local);
    // Here ratio only carries a time in nanoseconds; the QEMU comparison below fills it again.
    if (reporter.fastest("RemoteMemRead4WithIdleChannel", ratio))
        std::printf("  remote with a second, idle channel bound %.0f ns\n", ratio);
    double stub = 0, idle = 0;
    if (reporter.fastest("QemuGdbStubRead4", stub) && reporter.ratio("RemoteMemRead4", "QemuGdbStubRead4", ratio)) {
        // The idle row can be absent, for example under a benchmark filter, and its ratio is then
        // printed as 0.00.
        const bool withIdle = reporter.ratio("RemoteMemRead4WithIdleChannel", "QemuGdbStubRead4", idle);
        std::printf("  QEMU gdb stub %.0f ns: remote / QEMU = %.2fx, with an idle channel %.2fx (target <= 1.0x)\n",
                    stub, ratio, withIdle ? idle : 0.0);
    }
    // Ends and reaps both child processes before main returns.
    qemu.reset();
    board.reset();
    benchmark::Shutdown();
    return 0;
}
