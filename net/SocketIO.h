#pragma once

#include "net/ByteRing.h"
#include "runtime/platform/PollSet.h"
#include "runtime/platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A terminal's TCP side: listens on loopback on the first free port of a range, serves one client at a
// time and, on its own thread, moves bytes between that client and two byte rings that the terminal
// uses on the simulation thread.
class SocketIO {
public:
    // The worker's callbacks, all on its thread. The base passes everything through.
    class EventHandler {
    public:
        virtual ~EventHandler();
        // A client was accepted; no byte of it has been moved yet.
        virtual void connected(const kl::platform::Socket& client);
        // The client is about to be closed.
        virtual void disconnected();
        // May rewrite the bytes in place; the count from the start that goes on (at most count).
        virtual uint32_t filterReceived(uint8_t* buffer, uint32_t count);
        virtual uint32_t filterTransmit(uint8_t* buffer, uint32_t count);
    };

    // Ports tried from the start port on, and bytes moved per pass in each direction.
    static constexpr uint32_t kPortRange = 1000;
    static constexpr uint32_t kPassBytes = 4096;

    SocketIO(const std::string& name, uint32_t ringSize);
    ~SocketIO();
    SocketIO(const SocketIO&) = delete;
    SocketIO& operator=(const SocketIO&) = delete;

    // Set before the thread starts.
    void setStartPort(uint16_t port) { startPort_ = port; }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Null reinstalls the built-in handler.
    void setHandler(EventHandler* handler);

    // 0 until the listener is open.
    uint16_t getPort() const { return port_.load(std::memory_order_acquire); }
    bool isConnected() const { return connected_.load(std::memory_order_acquire); }
    // The thread ends after its current pass; a wait in progress ends at once.
    void stop();
    void threadMain();
    // 0 when listening on `port`, 1 when that failed.
    int openListener(uint16_t port);

    // Client to terminal: this thread produces, the terminal consumes.
    ByteRing& rxRing() { return rxRing_; }
    // Terminal to client: the terminal produces, this thread consumes.
    ByteRing& txRing() { return txRing_; }

private:
    void openListenerRange();
    // replacing: the pending client takes the current one's place, which is closed once the newcomer
    // is accepted (on the process's reserved descriptor past the limit, which that close gives back);
    // otherwise a client past the descriptor limit is kept where another server makes room for it, or
    // refused on the reserve.
    void acceptStep(bool replacing = false);
    // The pending client, or none (after the wait for one).
    kl::platform::Socket acceptPending(bool replacing);
    // Without the reserve while replacing: the current client closed, then the newcomer placed.
    kl::platform::Socket placeAfterClosing();
    void serviceClient();
    void closeClient();
    void close();
    bool stopping() const { return stop_.load(std::memory_order_acquire); }
    EventHandler* handler() const { return handler_.load(std::memory_order_acquire); }

    std::string name_;
    EventHandler builtIn_;
    // Swapped by its owner while the worker may be serving a client.
    std::atomic<EventHandler*> handler_{&builtIn_};
    kl::platform::Socket listener_;
    std::atomic<uint16_t> port_{0};
    uint16_t startPort_ = 0;
    std::atomic<bool> stop_{false};
    kl::platform::Socket client_;
    std::atomic<bool> connected_{false};
    bool quiet_ = false;
    // Out of descriptors and without the reserve: the listener is left out of the wait until the
    // reserve can be taken again, so that a client it cannot take does not keep it ready.
    bool listenerResting_ = false;
    std::vector<uint8_t> rxStorage_;
    std::vector<uint8_t> txStorage_;
    ByteRing rxRing_;
    ByteRing txRing_;
    kl::platform::PollSet poll_;
    uint8_t pass_[kPassBytes];
};
