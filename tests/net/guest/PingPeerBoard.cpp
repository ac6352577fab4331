// The board program with a test double in the host bridge's place: the double plays 192.0.2.1 on the
// controller's virtual Ethernet. When the guest announces itself it asks for the guest's address, then
// pings it three times, checking every answer and printing one line for each; it delivers at once, on
// the simulation thread, as the bridge does.
#include "frontend/SystemMain.h"
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedFactory.h"
#include "net/HostBridgeDescription.h"
#include "net/VirtualEthernet.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/core/ValuePorts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The 0x02 in the first byte marks a locally administered unicast address, so it belongs to no
// vendor's range.
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kPeerIp[4] = {192, 0, 2, 1};
const uint8_t kGuestIp[4] = {192, 0, 2, 2};
constexpr int kPings = 3;
constexpr uint16_t kIdentifier = 0x4242;

// One line on standard output, flushed so that it keeps its place among the guest's lines.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

uint16_t get16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

void put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// Ones' complement sum of big-endian 16-bit words, inverted; an odd last byte counts as the high
// half of a word. Bytes 01 02 03 give 0x0102 + 0x0300 = 0x0402, hence 0xFBFD. Run over data that
// already holds its correct checksum it returns 0, which is how fromGuest verifies a reply.
uint16_t checksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += get16(data + i);
    if (length % 2 != 0)
        sum += static_cast<uint32_t>(data[length - 1]) << 8;
    // One fold can carry again: 0x1FFFF becomes 0x10000, and a second pass is needed to reach 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Frames from the guest drive every step: the announcement fills guestMac_ and triggers the ARP
// request, the matching ARP reply triggers ping 1, and a good echo reply triggers the next ping.
// There is no timer or retry, so the exchange stays at its step until an acceptable frame arrives.
class PingPeer : public kl::Component {
public:
    PingPeer(const std::string& name, kl::SimulationContext* context) : kl::Component(name, context)
    {
        publishPeerPort("eth", &eth_);
        publishPeerPort("state", &state_);
        kl::bindMemberBehaviour<&PingPeer::fromGuest>(eth_.sendToSlave, this);
        kl::bindMemberBehaviour<&PingPeer::getValue>(state_.getValue, this);
    }
    std::string getTypeName() const override { return "HostBridge"; }

private:
    uint64_t getValue() { return 0; }

    void fromGuest(EthernetFrame* frame)
    {
        const uint8_t* f = frame->data;
        const size_t length = static_cast<size_t>(frame->length);
        // 42 bytes are 14 of Ethernet header and 28 of ARP, so the furthest field read below, 4
        // bytes at offset 38, still lies inside the frame.
        if (length >= 42 && get16(f + 12) == 0x0806) {
            const uint16_t op = get16(f + 20);
            // Sender address (offset 28) and target address (offset 38) are both the guest's: that
            // makes the request a gratuitous ARP.
            if (op == 1 && std::memcmp(f + 28, kGuestIp, 4) == 0 && std::memcmp(f + 38, kGuestIp, 4) == 0) {
                std::memcpy(guestMac_, f + 6, 6);
                say("bridge: announcement from 192.0.2.2");
                askForTheGuest();
                return;
            }
            // The sender hardware address must equal guestMac_, so a reply counts only with the
            // address learned from the announcement.
            if (op == 2 && std::memcmp(f + 28, kGuestIp, 4) == 0 && std::memcmp(f, kPeerMac, 6) == 0 &&
                std::memcmp(f + 32, kPeerMac, 6) == 0 && std::memcmp(f + 38, kPeerIp, 4) == 0 &&
                std::memcmp(f + 22, guestMac_, 6) == 0) {
                char line[64];
                std::snprintf(line, sizeof line, "bridge: ARP reply 192.0.2.2 is at %02x:%02x:%02x:%02x:%02x:%02x",
                              f[22], f[23], f[24], f[25], f[26], f[27]);
                say(line);
                ping(1);
                return;
            }
        }
        if (length >= 42 && get16(f + 12) == 0x0800 && f[23] == 1 && std::memcmp(f, kPeerMac, 6) == 0) {
            // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
            const size_t header = (f[14] & 0x0F) * 4u;
            const size_t total = get16(f + 16);
            const uint8_t* icmp = f + 14 + header;
            // Tested before the checksums, which read as far as total says. A good reply has total
            // = 98 - 14 = 84. While sent_ is empty, size() - 14 wraps to a huge value that no
            // 16-bit total can equal, so an echo reply before the first ping fails here.
            const bool whole = 14 + total <= length && total == sent_.size() - 14;
            // The last comparison starts at the sequence field and covers the payload too: with a
            // 20-byte header, 84 - 20 - 6 = 58 bytes from sent_[40]. As sent_ holds the latest
            // ping alone, a late answer to an earlier one is rejected.
            if (whole && checksum(f + 14, header) == 0 && checksum(icmp, total - header) == 0 && icmp[0] == 0 &&
                std::memcmp(f + 26, kGuestIp, 4) == 0 && std::memcmp(f + 30, kPeerIp, 4) == 0 &&
                get16(icmp + 4) == kIdentifier &&
                std::memcmp(icmp + 6, &sent_[14 + header + 6], total - header - 6) == 0) {
                const int sequence = get16(icmp + 6);
                say("bridge: echo reply seq " + std::to_string(sequence));
                if (sequence < kPings)
                    ping(sequence + 1);
                return;
            }
        }
        say("bridge: unexpected frame of " + std::to_string(length) + " bytes");
    }

    void askForTheGuest()
    {
        // The zero fill also supplies the unknown target hardware address at offset 32 and the
        // padding from byte 42 to 59.
        std::vector<uint8_t> f(60, 0);
        std::memset(f.data(), 0xFF, 6);
        std::memcpy(&f[6], kPeerMac, 6);
        put16(&f[12], 0x0806);
        put16(&f[14], 1);
        put16(&f[16], 0x0800);
        f[18] = 6;
        f[19] = 4;
        put16(&f[20], 1);
        std::memcpy(&f[22], kPeerMac, 6);
        std::memcpy(&f[28], kPeerIp, 4);
        std::memcpy(&f[38], kGuestIp, 4);
        deliver(f);
    }

    void ping(int sequence)
    {
        const size_t payload = 56;
        std::vector<uint8_t> f(14 + 20 + 8 + payload, 0);
        std::memcpy(&f[0], guestMac_, 6);
        std::memcpy(&f[6], kPeerMac, 6);
        put16(&f[12], 0x0800);
        uint8_t* ip = &f[14];
        ip[0] = 0x45;
        put16(ip + 2, static_cast<uint16_t>(20 + 8 + payload));
        put16(ip + 4, static_cast<uint16_t>(sequence));
        ip[8] = 64;
        ip[9] = 1;
        std::memcpy(ip + 12, kPeerIp, 4);
        std::memcpy(ip + 16, kGuestIp, 4);
        // Summed while its own field is still zero, and after the other header fields are set.
        put16(ip + 10, checksum(ip, 20));
        uint8_t* icmp = ip + 20;
        icmp[0] = 8;
        put16(icmp + 4, kIdentifier);
        put16(icmp + 6, static_cast<uint16_t>(sequence));
        // The start value differs for each ping (31, 62, 93), so payloads of different pings never
        // match.
        for (size_t i = 0; i < payload; ++i)
            icmp[8 + i] = static_cast<uint8_t>(sequence * 31 + i);
        put16(icmp + 2, checksum(icmp, 8 + payload));
        // Stored before delivery, so the comparison copy is in place however soon the answer
        // comes.
        sent_ = f;
        deliver(f);
    }

    void deliver(std::vector<uint8_t>& f)
    {
        // The frame object ends with this call and the caller's buffer soon after, so a receiver
        // can't keep pointers to either.
        EthernetFrame view(f.data(), static_cast<int32_t>(f.size()));
        eth_.sendToMaster(&view);
    }

    VirtualEthernet eth_;
    kl::ValueStatePort64 state_;
    uint8_t guestMac_[6] = {};
    std::vector<uint8_t> sent_;
};

class PingPeerFactory : public kl::KRComponentFactory {
public:
    PingPeerFactory() { addComponentInfo(hostBridgeDescription().entry(), ""); }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext* context, const kl::Params&) override
    {
        return new PingPeer(name, context);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) int sc_main(int argc, char** argv)
{
    // The override must outlive the run, so it is a named local that lasts until runSystem has
    // returned.
    gen::ChildFactoryOverride peer([](const std::string& type) -> kl::ComponentFactory* {
        return type == "HostBridgeComponent" ? new PingPeerFactory() : nullptr;
    });
    return runSystem(argc, argv, &IoT_Halvane_48_NMS::IoT_Halvane_48_GetFactory);
}
