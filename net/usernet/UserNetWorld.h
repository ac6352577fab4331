#pragma once

#include "net/usernet/RealWorldInterface.h"
#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/PollSet.h"
#include "runtime/platform/Socket.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UserNetWorld;

// A host TCP socket of user-mode networking.
class korrow_tcp_socket : public UserNetProxy::host_tcp_socket {
public:
    korrow_tcp_socket(UserNetWorld* world, UserNetProxy::socket_callback_receiver* receiver);
    ~korrow_tcp_socket() override;
    int32_t state() override { return state_; }
    size_t receive(uint8_t* buffer, size_t capacity, bool* urgent, int& status) override;
    size_t send(const uint8_t* bytes, size_t length, int flags, int& status) override;
    int shutdownSend() override;
    void releaseDescriptor() override;

    void setReceiver(UserNetProxy::socket_callback_receiver* receiver) { receiver_ = receiver; }

private:
    friend class UserNetWorld;

    UserNetWorld* world_;
    korrow_tcp_socket* previous_ = nullptr;
    korrow_tcp_socket* next_ = nullptr;
    bool linked_ = false;
    int32_t state_ = kConnecting;
    UserNetProxy::socket_callback_receiver* receiver_;
    kl::platform::Socket socket_;
    // Events of this cycle's wait, taken once per cycle.
    unsigned events_ = 0;
    long pollIndex_ = -1;
    bool eventsFetched_ = false;
    bool writeBlocked_ = false;
};

// A host UDP socket of user-mode networking.
class korrow_udp_socket : public UserNetProxy::host_udp_socket {
public:
    korrow_udp_socket(UserNetWorld* world, UserNetProxy::socket_callback_receiver* receiver);
    ~korrow_udp_socket() override;
    void sendTo(uint32_t address, uint16_t port, const uint8_t* bytes, size_t length) override;
    size_t receiveFrom(uint32_t& address, uint16_t& port, uint8_t* buffer, size_t capacity) override;

private:
    friend class UserNetWorld;

    UserNetWorld* world_;
    korrow_udp_socket* previous_ = nullptr;
    korrow_udp_socket* next_ = nullptr;
    bool linked_ = false;
    UserNetProxy::socket_callback_receiver* receiver_;
    kl::platform::Socket socket_;
    unsigned events_ = 0;
    long pollIndex_ = -1;
};

// The host side of user-mode networking: host sockets, forward listeners, the world clock, frames to
// the guest and the traffic dump. One poll per cycle of the network thread waits for all of them.
class UserNetWorld : public UserNetProxy::real_world_interface {
public:
    // What the world needs of its back end.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual bool deliverToGuest(const uint8_t* frame, size_t length) = 0;
        virtual void warning(const std::string& text) = 0;
    };
    // Makes the guest-side connection for an accepted forward and answers it as the socket's receiver
    // (null when none was made). Addresses in network byte order.
    using ForwardAcceptor = std::function<UserNetProxy::socket_callback_receiver*(
        uint32_t guestAddress, uint16_t guestPort, uint32_t remoteAddress, uint16_t remotePort,
        std::unique_ptr<UserNetProxy::host_tcp_socket> socket)>;
    // Host calls that tests replace: connect start (0, EINPROGRESS or an errno; address in network
    // order) and bind (0 or an errno; address in host order).
    struct HostCalls {
        std::function<int(const kl::platform::Socket&, uint32_t, uint16_t)> connect;
        std::function<int(const kl::platform::Socket&, uint32_t, uint16_t)> bind;
    };

    static constexpr int kBindTries = 100;
    static constexpr int64_t kLongestWaitMs = 2147483647;
    // How long listeners held back at the descriptor limit wait before the reserve is tried again.
    static constexpr uint64_t kHeldRetryMs = 250;
    // Out of descriptors: the listeners are not polled.
    bool listenersHeld() const { return listenersHeld_; }

    // `dumpList`: channel names separated by ",".
    UserNetWorld(Owner& owner, std::string dumpList);
    ~UserNetWorld() override;
    UserNetWorld(const UserNetWorld&) = delete;
    UserNetWorld& operator=(const UserNetWorld&) = delete;

    std::unique_ptr<UserNetProxy::host_tcp_socket> openTcpSocket(uint32_t address, uint16_t port,
                                                                 UserNetProxy::socket_callback_receiver* receiver,
                                                                 uint32_t bufferSize) override;
    std::unique_ptr<UserNetProxy::host_udp_socket> openUdpSocket(
        UserNetProxy::socket_callback_receiver* receiver) override;
    uint64_t now() override { return clock_; }
    bool sendToGuest(const uint8_t* frame, size_t length) override;
    void dump(const uint8_t* bytes, size_t length, const char* channel) override;

    // One cycle: waits for socket events, the earliest receiver deadline or the wake-up, then calls
    // the receivers back. Always true.
    bool poll(kl::platform::PollSet& wake);
    // Listens for a forward (host order addresses; 0 = any); the port bound, or 0. A forward whose
    // host address was left out (`unspecifiedHost`) listens on 127.0.0.1 only, with the any-address
    // texts in its warnings.
    uint16_t openListeners(uint32_t hostAddress, uint16_t hostPort, uint32_t guestAddress, uint16_t guestPort,
                           bool unspecifiedHost = false);

    void setForwardAcceptor(ForwardAcceptor acceptor) { acceptor_ = std::move(acceptor); }
    void setHostCalls(HostCalls calls);
    void setDumpOutput(std::FILE* output) { dumpOutput_ = output; }
    // The time a wait may last at most, from the last poll (tests).
    uint64_t nextTimeout() const { return nextTimeout_; }
    size_t listenerCount() const { return listeners_.size(); }
    uint16_t listenerPort(size_t index) const;

    // TCP connect results by error number.
    static int32_t connectState(int error);

private:
    friend class korrow_tcp_socket;
    friend class korrow_udp_socket;

    struct Listener {
        kl::platform::Socket socket;
        uint32_t guestAddress; // network byte order
        uint32_t guestPort;
        long pollIndex;
    };

    void link(korrow_tcp_socket* socket);
    void unlink(korrow_tcp_socket* socket);
    void link(korrow_udp_socket* socket);
    void unlink(korrow_udp_socket* socket);
    // The socket lists are doubly linked through the sockets themselves; new ones go first.
    template <class Socket> static void linkFirst(Socket*& head, Socket* socket);
    template <class Socket> static void unlinkFrom(Socket*& head, Socket* socket);
    void noteDeadline(UserNetProxy::socket_callback_receiver* receiver);
    void fetchEvents(korrow_tcp_socket* socket);
    bool tcpStep(korrow_tcp_socket* socket);
    bool udpStep(korrow_udp_socket* socket);
    void acceptOne(Listener& listener);
    // A host call failed for want of descriptors: said once, with the limit, on standard error.
    void outOfDescriptors();
    // A descriptor came back: listeners held back at the limit are polled again.
    void descriptorFreed() { listenersHeld_ = false; }
    uint64_t wallClock() const;

    Owner& owner_;
    uint64_t nextTimeout_ = UINT64_MAX;
    std::vector<std::string> dumpChannels_;
    std::vector<Listener> listeners_;
    korrow_tcp_socket* tcpHead_ = nullptr;
    korrow_udp_socket* udpHead_ = nullptr;
    uint64_t startTime_;
    uint64_t clock_ = 0;
    kl::platform::PollSet* pollSet_ = nullptr;
    bool waitAtOnce_ = false;
    ForwardAcceptor acceptor_;
    HostCalls calls_;
    std::FILE* dumpOutput_ = stdout;
    // Out of descriptors and without the process's reserve: listeners wait until a descriptor comes back.
    bool listenersHeld_ = false;
    bool limitReported_ = false;
};
