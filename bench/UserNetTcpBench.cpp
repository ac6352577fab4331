// TCP throughput of user-mode networking: one frame-level TCP sender, playing the guest, pushes a
// block of data (256 MiB unless a size in MiB is given) to a sink on 127.0.0.1 through usernet_peer
// (the real host bridge with user-mode networking, default options and offload=5), and the same
// through QEMU's user-mode back end (qemu-system-riscv32 -M none, "-netdev user" on a hub with a
// "-netdev socket" that the sender feeds; the sink at QEMU's host address 10.0.2.2). Without QEMU a
// plain loopback socket copy is the reference. MB/s and the ratios are printed.
//
// usage: usernet_tcp_bench [MiB]
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTargetOfQemu = 0.5;
constexpr double kTargetOfCopy = 0.05;
constexpr uint32_t kMss = 1460;
constexpr int kWaitMs = 20000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& text)
{
    std::fprintf(stderr, "usernet_tcp_bench: %s\n", text.c_str());
    std::exit(1);
}

int listenLoopback(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        die(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    port = ntohs(address.sin_port);
    return fd;
}

int connectLoopback(uint16_t port, int attempts)
{
    for (int i = 0; i < attempts; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

void sendAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            die(std::string("send: ") + std::strerror(errno));
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
}

// Reads everything one connection brings and counts it.
class Sink {
public:
    Sink() : listener_(listenLoopback(port_)) {}
    ~Sink()
    {
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    void start()
    {
        thread_ = std::thread([this] {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::vector<uint8_t> buffer(1 << 20);
            for (;;) {
                const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    break;
                received_.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
            }
            ::close(fd);
            done_.store(true);
        });
    }
    uint64_t received() const { return received_.load(std::memory_order_relaxed); }
    bool done() const { return done_.load(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    uint16_t port_ = 0;
    int listener_;
    std::thread thread_;
    std::atomic<uint64_t> received_{0};
    std::atomic<bool> done_{false};
};

// Ethernet frames over a stream socket, in one of two framings: the packet pipe's messages ("S", 3,
// 16-bit little-endian length, channel word, frame) or QEMU's socket back end (32-bit big-endian
// length, frame).
class FrameLink {
public:
    enum Framing { kPipe, kQemu };
    FrameLink(int fd, Framing framing) : fd_(fd), framing_(framing) {}
    ~FrameLink() { ::close(fd_); }

    void send(const uint8_t* frame, uint32_t length)
    {
        uint8_t header[6];
        size_t headerLength;
        if (framing_ == kPipe) {
            header[0] = 'S';
            header[1] = 3;
            header[2] = static_cast<uint8_t>((length + 2) & 0xFF);
            header[3] = static_cast<uint8_t>((length + 2) >> 8);
            header[4] = header[5] = 0;
            headerLength = 6;
        } else {
            const uint32_t big = htonl(length);
            std::memcpy(header, &big, 4);
            headerLength = 4;
        }
        out_.insert(out_.end(), header, header + headerLength);
        out_.insert(out_.end(), frame, frame + length);
    }
    void flush()
    {
        if (!out_.empty())
            sendAll(fd_, out_.data(), out_.size());
        out_.clear();
    }
    // The next frame into `frame`; false when none came within the wait.
    bool receive(std::vector<uint8_t>& frame, int timeoutMs)
    {
        for (;;) {
            if (takeFrame(frame))
                return true;
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, timeoutMs) <= 0)
                return false;
            uint8_t buffer[65536];
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                die("the frame link closed");
            in_.insert(in_.end(), buffer, buffer + got);
            timeoutMs = 0;
        }
    }

private:
    bool takeFrame(std::vector<uint8_t>& frame)
    {
        for (;;) {
            const size_t available = in_.size() - start_;
            const uint8_t* at = in_.data() + start_;
            // Both framings have a 4-byte header.
            constexpr size_t header = 4;
            if (available < header)
                break;
            uint32_t length;
            if (framing_ == kPipe) {
                length = static_cast<uint32_t>(at[2] | at[3] << 8);
            } else {
                std::memcpy(&length, at, 4);
                length = ntohl(length);
            }
            if (available < header + length)
                break;
            start_ += header + length;
            if (framing_ == kPipe) {
                if (at[1] != 3 || length < 2)
                    continue;
                frame.assign(at + header + 2, at + header + length);
            } else {
                frame.assign(at + header, at + header + length);
            }
            compact();
            return true;
        }
        compact();
        return false;
    }
    void compact()
    {
        if (start_ > (1u << 20) || start_ == in_.size()) {
            in_.erase(in_.begin(), in_.begin() + static_cast<long>(start_));
            start_ = 0;
        }
    }

    int fd_;
    Framing framing_;
    std::vector<uint8_t> in_;
    size_t start_ = 0;
    std::vector<uint8_t> out_;
};

uint32_t sum16(const uint8_t* data, size_t length, uint32_t sum = 0)
{
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2 != 0)
        sum += static_cast<uint32_t>(data[length - 1]) << 8;
    return sum;
}

uint16_t fold(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, static_cast<uint16_t>(value >> 16));
    put16(at + 2, static_cast<uint16_t>(value));
}

uint16_t get16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t get32(const uint8_t* at)
{
    return static_cast<uint32_t>(get16(at)) << 16 | get16(at + 2);
}

// The guest's side of one bulk TCP connection, built frame by frame. Every segment carries the same
// block of bytes, so its checksum share is computed once.
class TcpSender {
public:
    TcpSender(FrameLink& link, const char* guestIp, const char* gatewayIp, const char* destinationIp,
              uint16_t destinationPort)
        : link_(link), port_(destinationPort)
    {
        inet_pton(AF_INET, guestIp, guest_);
        inet_pton(AF_INET, gatewayIp, gateway_);
        inet_pton(AF_INET, destinationIp, destination_);
        for (uint32_t i = 0; i < kMss; ++i)
            block_[i] = static_cast<uint8_t>(i * 7 + 3);
        blockSum_ = sum16(block_, kMss);
    }

    void connect()
    {
        std::vector<uint8_t> frame(60, 0);
        std::memset(frame.data(), 0xFF, 6);
        std::memcpy(&frame[6], kGuestMac, 6);
        put16(&frame[12], 0x0806);
        put16(&frame[14], 1);
        put16(&frame[16], 0x0800);
        frame[18] = 6;
        frame[19] = 4;
        put16(&frame[20], 1);
        std::memcpy(&frame[22], kGuestMac, 6);
        std::memcpy(&frame[28], guest_, 4);
        std::memcpy(&frame[38], gateway_, 4);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        bool resolved = false;
        while (!resolved && Clock::now() < deadline) {
            link_.send(frame.data(), static_cast<uint32_t>(frame.size()));
            link_.flush();
            std::vector<uint8_t> in;
            while (!resolved && link_.receive(in, 300)) {
                if (in.size() >= 42 && get16(&in[12]) == 0x0806 && get16(&in[20]) == 2 &&
                    std::memcmp(&in[28], gateway_, 4) == 0) {
                    std::memcpy(router_, &in[22], 6);
                    resolved = true;
                }
            }
        }
        if (!resolved)
            die("no ARP reply from the gateway");
        for (int attempt = 0; attempt < 20 && !synchronised_; ++attempt) {
            segment(kSyn, sequence_ - 1, nullptr, 0);
            link_.flush();
            std::vector<uint8_t> in;
            while (!synchronised_ && link_.receive(in, 500))
                take(in);
        }
        if (!synchronised_)
            die("no SYN-ACK");
    }

    // Sends `total` bytes and a FIN; returns once everything is acknowledged.
    void push(uint64_t total)
    {
        const uint32_t base = sequence_;
        unacknowledged_ = base;
        uint32_t next = base;
        auto lastProgress = Clock::now();
        std::vector<uint8_t> in;
        while (static_cast<uint32_t>(unacknowledged_ - base) < total) {
            const uint32_t window = std::min<uint32_t>(std::max<uint32_t>(peerWindow_, kMss), 4u << 20);
            bool sent = false;
            while (static_cast<uint32_t>(next - base) < total && next - unacknowledged_ < window) {
                const uint32_t left = static_cast<uint32_t>(total - (next - base));
                const uint32_t count = std::min<uint32_t>({kMss, left, window - (next - unacknowledged_)});
                if (count < kMss && count < left && next != unacknowledged_)
                    break;
                // PSH on the last segment of a burst, as a guest stack sets it when its buffer is sent.
                const bool last = static_cast<uint32_t>(next + count - base) >= total ||
                                  next + count - unacknowledged_ + kMss > window;
                segment(kAck | (last ? kPsh : 0), next, block_, count);
                next += count;
                sent = true;
            }
            link_.flush();
            const uint32_t before = unacknowledged_;
            if (link_.receive(in, sent ? 0 : 100)) {
                take(in);
                while (link_.receive(in, 0))
                    take(in);
            }
            if (unacknowledged_ != before) {
                lastProgress = Clock::now();
            } else if (secondsSince(lastProgress) > 0.5 || duplicates_ >= 3) {
                next = unacknowledged_;
                duplicates_ = 0;
                lastProgress = Clock::now();
            }
            if (static_cast<int32_t>(next - unacknowledged_) < 0)
                next = unacknowledged_;
        }
        segment(kAck | kFin, next, nullptr, 0);
        link_.flush();
    }

private:
    static constexpr uint8_t kFin = 1, kSyn = 2, kPsh = 8, kAck = 16;
    static constexpr uint8_t kGuestMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
    static constexpr uint16_t kGuestPort = 40100;

    void segment(uint8_t flags, uint32_t sequence, const uint8_t* payload, uint32_t count)
    {
        const uint32_t options = (flags & kSyn) != 0 ? 8 : 0;
        const uint32_t tcpLength = 20 + options + count;
        uint8_t* f = frame_;
        std::memcpy(f, router_, 6);
        std::memcpy(f + 6, kGuestMac, 6);
        put16(f + 12, 0x0800);
        uint8_t* ip = f + 14;
        std::memset(ip, 0, 20);
        ip[0] = 0x45;
        put16(ip + 2, static_cast<uint16_t>(20 + tcpLength));
        put16(ip + 4, identification_++);
        ip[8] = 64;
        ip[9] = 6;
        std::memcpy(ip + 12, guest_, 4);
        std::memcpy(ip + 16, destination_, 4);
        put16(ip + 10, fold(sum16(ip, 20)));
        uint8_t* tcp = ip + 20;
        put16(tcp, kGuestPort);
        put16(tcp + 2, port_);
        put32(tcp + 4, sequence);
        put32(tcp + 8, (flags & kSyn) != 0 ? 0 : acknowledgement_);
        tcp[12] = static_cast<uint8_t>((20 + options) / 4 << 4);
        tcp[13] = flags;
        put16(tcp + 14, 65535);
        put16(tcp + 16, 0);
        put16(tcp + 18, 0);
        if (options != 0) {
            const uint8_t synOptions[8] = {2, 4, kMss >> 8, kMss & 0xFF, 1, 3, 3, 0};
            std::memcpy(tcp + 20, synOptions, 8);
        }
        if (count != 0)
            std::memcpy(tcp + 20 + options, payload, count);
        uint32_t sum = sum16(guest_, 4) + sum16(destination_, 4) + 6 + tcpLength;
        sum = sum16(tcp, 20 + options, sum);
        sum = payload == block_ && count == kMss ? sum + blockSum_ : sum16(tcp + 20 + options, count, sum);
        put16(tcp + 16, fold(sum));
        link_.send(f, 14 + 20 + tcpLength);
    }

    void take(const std::vector<uint8_t>& in)
    {
        if (in.size() < 54 || get16(&in[12]) != 0x0800 || in[23] != 6)
            return;
        const uint8_t* tcp = &in[14 + (in[14] & 0x0F) * 4];
        if (tcp + 20 > in.data() + in.size() || get16(tcp + 2) != kGuestPort)
            return;
        const uint8_t flags = tcp[13];
        const uint32_t ack = get32(tcp + 8);
        if ((flags & kSyn) != 0 && (flags & kAck) != 0 && !synchronised_) {
            const uint8_t* option = tcp + 20;
            const uint8_t* end = tcp + (tcp[12] >> 4) * 4;
            while (option < end && *option != 0) {
                if (*option == 1) {
                    ++option;
                    continue;
                }
                if (option + 1 >= end || option[1] < 2)
                    break;
                if (*option == 3 && option + 2 < end)
                    peerScale_ = std::min<uint8_t>(option[2], 14);
                option += option[1];
            }
            acknowledgement_ = get32(tcp + 4) + 1;
            synchronised_ = true;
            sequence_ = ack;
            peerWindow_ = get16(tcp + 14);
            segment(kAck, sequence_, nullptr, 0);
            return;
        }
        if ((flags & kAck) == 0)
            return;
        peerWindow_ = static_cast<uint32_t>(get16(tcp + 14)) << peerScale_;
        if (static_cast<int32_t>(ack - unacknowledged_) > 0) {
            unacknowledged_ = ack;
            duplicates_ = 0;
        } else if (ack == unacknowledged_) {
            ++duplicates_;
        }
    }

    FrameLink& link_;
    uint16_t port_;
    uint8_t guest_[4] = {}, gateway_[4] = {}, destination_[4] = {};
    uint8_t router_[6] = {};
    uint8_t block_[kMss];
    uint32_t blockSum_ = 0;
    uint8_t frame_[2048];
    uint16_t identification_ = 1;
    uint32_t sequence_ = 0x10000001;
    uint32_t unacknowledged_ = 0;
    uint32_t acknowledgement_ = 0;
    uint32_t peerWindow_ = 0;
    uint8_t peerScale_ = 0;
    int duplicates_ = 0;
    bool synchronised_ = false;
};

constexpr uint8_t TcpSender::kGuestMac[6];

// A child process with its standard output on a pipe.
struct Child {
    pid_t pid = -1;
    int output = -1;

    static Child spawn(const std::vector<std::string>& argv)
    {
        int fds[2];
        if (pipe(fds) != 0)
            die("pipe");
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            ::close(fds[0]);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        ::close(fds[1]);
        child.output = fds[0];
        return child;
    }
    // The first line that starts with `prefix`; empty when the child ended first.
    std::string lineStartingWith(const std::string& prefix)
    {
        std::string line;
        char c;
        while (read(output, &c, 1) == 1) {
            if (c != '\n') {
                line.push_back(c);
                continue;
            }
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
            line.clear();
        }
        return {};
    }
    void end()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            ::close(output);
        pid = -1;
        output = -1;
    }
};

double throughput(uint64_t bytes, double seconds)
{
    return static_cast<double>(bytes) / (1 << 20) / seconds;
}

// Pushes `total` bytes through a link to the sink; MB/s from the first data segment to the sink's
// last byte.
double pushThrough(FrameLink& link, Sink& sink, const char* guestIp, const char* gatewayIp, const char* sinkIp,
                   uint64_t total)
{
    TcpSender sender(link, guestIp, gatewayIp, sinkIp, sink.port());
    sink.start();
    sender.connect();
    const auto start = Clock::now();
    sender.push(total);
    while (sink.received() < total && secondsSince(start) < 600)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = secondsSince(start);
    if (sink.received() < total)
        die("the sink received " + std::to_string(sink.received()) + " of " + std::to_string(total) + " bytes");
    return throughput(total, seconds);
}

double throughUserNet(uint64_t total, const std::string& offload)
{
    Sink sink;
    std::vector<std::string> argv = {USERNET_PEER};
    if (!offload.empty())
        argv.insert(argv.end(), {"-C", "offload=" + offload});
    Child peer = Child::spawn(argv);
    const std::string line = peer.lineStartingWith("port ");
    if (line.empty())
        die("usernet_peer did not start");
    const int fd = connectLoopback(static_cast<uint16_t>(std::stoi(line.substr(5))), 40);
    if (fd < 0)
        die("cannot connect to usernet_peer");
    double rate;
    {
        FrameLink link(fd, FrameLink::kPipe);
        rate = pushThrough(link, sink, "172.20.51.1", "172.20.51.254", "127.0.0.1", total);
    }
    peer.end();
    return rate;
}

double throughQemu(uint64_t total)
{
    Sink sink;
    uint16_t port = 0;
    ::close(listenLoopback(port));
    Child qemu = Child::spawn({QEMU_SYSTEM, "-M", "none", "-nographic", "-monitor", "none", "-serial", "none",
                               "-netdev", "user,id=u", "-netdev",
                               "socket,id=s,listen=127.0.0.1:" + std::to_string(port), "-netdev",
                               "hubport,id=p1,hubid=0,netdev=u", "-netdev", "hubport,id=p2,hubid=0,netdev=s"});
    const int fd = connectLoopback(port, 100);
    if (fd < 0) {
        qemu.end();
        return 0;
    }
    double rate;
    {
        FrameLink link(fd, FrameLink::kQemu);
        rate = pushThrough(link, sink, "10.0.2.15", "10.0.2.2", "10.0.2.2", total);
    }
    qemu.end();
    return rate;
}

double loopbackCopy(uint64_t total)
{
    Sink sink;
    sink.start();
    const int fd = connectLoopback(sink.port(), 10);
    std::vector<uint8_t> block(64 * 1024, 0x5A);
    const auto start = Clock::now();
    for (uint64_t sent = 0; sent < total; sent += block.size())
        sendAll(fd, block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), total - sent)));
    ::close(fd);
    sink.join();
    return throughput(total, secondsSince(start));
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    if (mebibytes == 0)
        die("usage: usernet_tcp_bench [MiB]");
    const uint64_t total = mebibytes << 20;
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("%llu MiB from a frame-level guest TCP sender to a sink on 127.0.0.1\n",
                static_cast<unsigned long long>(mebibytes));
    const double copy = loopbackCopy(total);
    std::printf("loopback socket copy              %9.1f MB/s\n", copy);
    const double plain = throughUserNet(total, "");
    std::printf("user-mode networking              %9.1f MB/s  (%.3fx the copy)\n", plain, plain / copy);
    const double offload = throughUserNet(total, "5");
    std::printf("user-mode networking, offload=5   %9.1f MB/s  (%.3fx the copy)\n", offload, offload / copy);
    const bool haveQemu = std::string(QEMU_SYSTEM).size() != 0 && access(QEMU_SYSTEM, X_OK) == 0;
    const double qemu = haveQemu ? throughQemu(total) : 0;
    if (qemu > 0) {
        std::printf("QEMU user-mode back end           %9.1f MB/s\n", qemu);
        std::printf("ratio to QEMU: %.2fx (offload=5: %.2fx); target %.2fx\n", plain / qemu, offload / qemu,
                    kTargetOfQemu);
    } else {
        std::printf("QEMU user-mode back end: not available; target %.2fx the copy\n", kTargetOfCopy);
    }
    const bool met = qemu > 0 ? plain >= kTargetOfQemu * qemu : plain >= kTargetOfCopy * copy;
    std::printf("%s\n", met ? "target met" : "target NOT met");
    return 0;
}
