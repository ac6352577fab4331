#pragma once

#include "net/usernet/IPv4.h"
#include "net/usernet/RealWorldInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace UserNetProxy {

// The TCP layer: terminates every guest TCP connection and carries its byte stream over a host
// socket; connections to forwarded ports reach the guest through the same connection class.
template <>
class TCP<IPv4> {
public:
    enum Flags : uint8_t {
        kFin = 1,
        kSyn = 2,
        kRst = 4,
        kPsh = 8,
        kAck = 16,
        kUrg = 32,
    };
    static constexpr uint32_t kDefaultMss = 536;
    static constexpr uint32_t kLargeSegment = 65464;
    static constexpr uint32_t kDefaultLimit = 32768;
    static constexpr uint32_t kLargeLimit = 262144;
    static constexpr uint64_t kLinger = 120000;
    static constexpr uint64_t kFirstRetransmission = 3000;
    static constexpr uint64_t kProbeInterval = 100;

    // One proxied connection, the host socket's callback receiver.
    class connection : public socket_callback_receiver {
    public:
        connection(TCP& layer, uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort,
                   uint16_t remotePort);
        ~connection() override;
        connection(const connection&) = delete;
        connection& operator=(const connection&) = delete;

        void attachSocket(std::unique_ptr<host_tcp_socket> socket) { socket_ = std::move(socket); }

        // One guest segment; `payload` covers its data.
        void segmentArrived(uint8_t flags, uint32_t sequence, uint32_t acknowledgement, uint32_t urgentEnd,
                            uint16_t window, uint32_t peerMss, uint8_t peerWindowScale, PacketReader& payload,
                            const quotedDatagram& quoted);
        // Mode bit 0: retransmit from the send base; bit 1: window probe. False when the connection
        // has destroyed itself.
        bool output(int mode);
        void sendSegment(uint32_t sequence, uint32_t acknowledgement, uint8_t flags, const uint8_t* bytes,
                         uint32_t count);
        void startCloseTimer();
        void checkLinger() { startCloseTimer(); }
        void applyOptions(const std::vector<std::string>& options);
        // A size text ("64k", "1m"); 0 for missing, zero, negative or overflowing values.
        static int32_t parseSize(const std::string& text);

        void onConnected() override;
        void onReadable(bool urgent) override;
        void onWritable() override;
        void onTimer() override;
        bool wantsRead() override;
        bool wantsWrite() override { return forward_; }
        bool nextDeadline(uint64_t& deadline) override;

        // Read by tests and by the layer.
        uint32_t toGuestLimit() const { return toGuestLimit_; }
        uint32_t toHostLimit() const { return toHostLimit_; }
        uint32_t inFlightLimit() const { return inFlightLimit_; }
        uint32_t ownWindowScale() const { return ownWindowScale_; }
        bool delayedAckEnabled() const { return dackEnabled_; }
        uint32_t delayedAckDelay() const { return dackDelay_; }
        uint32_t forwardWait() const { return forwardWait_; }
        uint32_t segmentSize() const { return segmentSize_; }
        uint32_t guestMss() const { return guestMss_; }
        uint32_t guestWindow() const { return guestWindow_; }
        uint32_t sendBase() const { return sendBase_; }
        uint32_t toHostCount() const { return toHostCount_; }
        uint32_t toGuestCount() const { return toGuestCount_; }
        host_tcp_socket* socket() const { return socket_.get(); }

    private:
        bool sendingDue() const;
        bool canForwardFin() const;
        void growToHost(uint32_t needed, bool cutToRoom);
        void destroy() { delete this; }
        // RST to the guest at the sequence number it expects next.
        void resetGuest();

        TCP& layer_;
        uint32_t guestAddress_;
        uint32_t remoteAddress_;
        uint16_t guestPort_;
        uint16_t remotePort_;
        std::unique_ptr<host_tcp_socket> socket_;
        quotedDatagram saved_;

        std::vector<uint8_t> toGuest_;
        uint32_t toGuestLimit_ = 0;
        uint32_t sendBase_ = 0;
        uint32_t urgentEnd_ = 0;
        bool synchronised_ = false;
        bool hostFinished_ = false;
        bool finAcknowledged_ = false;
        bool finSent_ = false;
        uint32_t guestWindow_ = 4;
        uint32_t guestMss_ = kDefaultMss;
        uint32_t segmentSize_ = kDefaultMss;
        uint32_t ownWindowScale_ = 0;
        uint32_t toGuestCount_ = 0;
        uint32_t sentHigh_ = 0;
        uint32_t nextPosition_ = 0;

        std::vector<uint8_t> toHost_;
        uint32_t toHostLimit_ = 0;
        uint32_t lastAcknowledged_ = 0;
        uint32_t receiveBase_ = 0;
        uint32_t toHostCount_ = 0;
        uint32_t guestUrgentEnd_ = 0;
        uint32_t lastAdvertised_ = 0;
        bool guestSynSeen_ = false;
        bool guestFinSeen_ = false;
        bool finPassed_ = false;
        uint32_t guestWindowScale_ = 0;

        bool retransmitRunning_ = false;
        uint64_t lastTransmission_ = 0;
        uint32_t retransmitCount_ = 0;
        bool retransmitting_ = false;
        uint32_t inFlightLimit_ = 0;
        bool dackEnabled_ = true;
        bool dackPending_ = false;
        uint64_t dackDeadline_ = 0;
        uint32_t dackDelay_ = 18;
        bool forward_ = false;
        uint64_t forwardDeadline_ = 0;
        uint32_t forwardWait_ = 8;
        bool closeRunning_ = false;
        uint64_t closeDeadline_ = 0;
        uint64_t probeTime_ = 0;
    };

    // Flag A (offload bit 0): larger to-host limit; flag B (bit 2): large segments, unfragmented.
    TCP(real_world_interface& world, bool flagA, bool flagB);
    ~TCP();
    TCP(const TCP&) = delete;
    TCP& operator=(const TCP&) = delete;
    void attach(IPv4* ipv4, IcmpLayer* icmp);

    void receive(PacketReader& reader, uint32_t source, uint32_t destination, const quotedDatagram& quoted);
    void transmit(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                  uint32_t sequence, uint32_t acknowledgement, uint8_t flags, uint16_t window,
                  uint16_t urgentPointer, const uint8_t* bytes, uint32_t count, uint8_t windowScale);
    void sendReset(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                   uint8_t flags, uint32_t sequence, uint32_t acknowledgement);
    void abortConnection(uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort, uint16_t remotePort);
    // A forwarded connection: the accepted host socket is attached and our SYN goes out at once.
    static connection* acceptConnection(TCP& layer, uint32_t remoteAddress, uint32_t guestAddress,
                                        uint16_t remotePort, uint16_t guestPort,
                                        std::unique_ptr<host_tcp_socket> socket);

    connection* find(uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort, uint16_t remotePort) const;
    size_t connectionCount() const { return table_.size(); }
    bool flagA() const { return flagA_; }
    bool flagB() const { return flagB_; }
    real_world_interface& world() { return world_; }
    IPv4& ipv4() { return *ipv4_; }
    IcmpLayer& icmp() { return *icmp_; }

private:
    friend class connection;
    // Guest address, remote address (compared byte by byte), guest port, remote port.
    struct Key {
        uint32_t guestAddress;
        uint32_t remoteAddress;
        uint16_t guestPort;
        uint16_t remotePort;
        bool operator<(const Key& other) const;
    };
    uint32_t initialSequence();

    real_world_interface& world_;
    IPv4* ipv4_ = nullptr;
    IcmpLayer* icmp_ = nullptr;
    bool flagA_;
    bool flagB_;
    std::map<Key, connection*> table_;
    std::mt19937 random_;
    PacketBuffer segment_;
};

} // namespace UserNetProxy
