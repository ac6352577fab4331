// A small gdb remote-protocol client for the benchmarks that compare against QEMU's gdb stub:
// starts qemu-system-riscv32 halted behind its stub on an OS-given loopback port, then sends
// packets and reads replies ('m', 'g', 's', 'c', 'Z0'/'z0' and the stop replies they produce).
#pragma once

#include "bench/QuietChild.h"
#include "runtime/platform/Socket.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>


namespace benchgdb {

class GdbRemoteClient {
public:
    // Starts `qemu` on the ELF (virt machine, no firmware, semihosting on, halted) and connects.
    // Throws std::runtime_error when QEMU cannot be started or its stub does not answer.
    GdbRemoteClient(const std::string& qemu, const std::string& elf)
    {
        const uint16_t port = benchchild::freePort();
        const std::vector<std::string> words = {qemu, "-M", "virt", "-bios", "none", "-kernel", elf, "-semihosting-config",
                                                "enable=on,target=native", "-S", "-gdb",
                                                "tcp:127.0.0.1:" + std::to_string(port), "-nographic", "-monitor",
                                                "none", "-serial", "none"};
        pid_ = benchchild::spawnQuiet(words);
        if (pid_ < 0) {
            throw std::runtime_error("cannot start " + qemu);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!socket_.valid() && std::chrono::steady_clock::now() < end) {
            socket_ = kl::platform::connectTcp("127.0.0.1", port, 1000);
            if (!socket_.valid())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!socket_.valid()) {
            stop();
            throw std::runtime_error("QEMU's gdb stub does not listen");
        }
        kl::platform::setNoDelay(socket_);
        // Acknowledgements off: every reply then is one packet, as a debugger on a reliable link uses it.
        if (command("QStartNoAckMode") == "OK")
            acks_ = false;
        const std::string supported = command("qSupported");
        const size_t at = supported.find("PacketSize=");
        if (at != std::string::npos)
            packetSize_ = std::strtoul(supported.c_str() + at + 11, nullptr, 16);
    }
    ~GdbRemoteClient() { stop(); }
    GdbRemoteClient(const GdbRemoteClient&) = delete;
    GdbRemoteClient& operator=(const GdbRemoteClient&) = delete;

    // Sends one packet and returns the body of its reply.
    std::string command(const std::string& body)
    {
        send(body);
        return receive();
    }

    void send(const std::string& body)
    {
        unsigned sum = 0;
        for (char c : body)
            sum += static_cast<uint8_t>(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
        const std::string packet = "$" + body + tail;
        if (!socket_.sendAll(packet.data(), packet.size(), kWaitMs))
            throw std::runtime_error("gdb stub closed");
    }

    // The next reply packet's body, run-length and escape decoded; '+' acks and notifications skipped.
    std::string receive()
    {
        for (;;) {
            char c = next();
            if (c == '%') { // asynchronous notification: skip it
                while (next() != '#') {
                }
                next();
                next();
                continue;
            }
            if (c != '$')
                continue;
            std::string body;
            for (c = next(); c != '#'; c = next()) {
                if (c == '}') {
                    body.push_back(static_cast<char>(next() ^ 0x20));
                } else if (c == '*' && !body.empty()) {
                    const int repeat = next() - 29;
                    body.append(static_cast<size_t>(repeat), body.back());
                } else {
                    body.push_back(c);
                }
            }
            next();
            next();
            if (acks_)
                socket_.sendAll("+", 1, kWaitMs);
            return body;
        }
    }

    // Reads `size` bytes at `address` with as few 'm' packets as the stub's packet size allows.
    std::vector<uint8_t> readMemory(uint64_t address, size_t size)
    {
        std::vector<uint8_t> bytes;
        bytes.reserve(size);
        const size_t chunk = maxReadChunk();
        char request[64];
        while (bytes.size() < size) {
            const size_t n = std::min(chunk, size - bytes.size());
            std::snprintf(request, sizeof request, "m%llx,%zx",
                          static_cast<unsigned long long>(address + bytes.size()), n);
            const std::string reply = command(request);
            if (reply.size() != 2 * n)
                throw std::runtime_error("memory read answered " + reply.substr(0, 16));
            for (size_t i = 0; i < n; ++i)
                bytes.push_back(static_cast<uint8_t>(std::strtoul(reply.substr(2 * i, 2).c_str(), nullptr, 16)));
        }
        return bytes;
    }

    // The 'g' packet's hex: the general registers and pc of the current thread.
    std::string readRegisters() { return command("g"); }

    // The largest 'm' length whose hex reply fits one packet.
    size_t maxReadChunk() const { return packetSize_ > 32 ? (packetSize_ - 16) / 2 : 256; }

private:
    static constexpr int kWaitMs = 30000;

    char next()
    {
        if (at_ == buffer_.size()) {
            buffer_.resize(65536);
            at_ = 0;
            if (!kl::platform::waitReadable(socket_.fd(), kWaitMs))
                throw std::runtime_error("gdb stub timed out");
            const ssize_t n = socket_.receive(buffer_.data(), buffer_.size());
            if (n <= 0)
                throw std::runtime_error("gdb stub closed");
            buffer_.resize(static_cast<size_t>(n));
        }
        return buffer_[at_++];
    }

    void stop()
    {
        socket_.close();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    kl::platform::Socket socket_;
    std::vector<char> buffer_;
    size_t at_ = 0;
    bool acks_ = true;
    size_t packetSize_ = 0;
};

} // namespace benchgdb
