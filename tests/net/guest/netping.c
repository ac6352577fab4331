/* A polled driver of the Ethernet controller that answers ARP and ping for 192.0.2.2: it announces
 * itself with a gratuitous ARP, answers ARP requests for its address and echo requests, and exits
 * after its third echo reply. Exit status 1: no LAN91C111 at the address; 2: no packet memory.
 * Built with PING_GATEWAY it is 172.20.51.1 on the user-mode network instead: it asks for the
 * gateway's address, pings the gateway three times and prints each reply. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SMSC_BASE 0x40200000u
#define BANK 0x0Eu
#define TCR 0x0u    /* bank 0 */
#define RCR 0x4u    /* bank 0 */
#define IA0 0x4u    /* bank 1 */
#define CTR 0xCu    /* bank 1 */
#define MMU 0x0u    /* bank 2 */
#define PNR 0x2u    /* bank 2 */
#define ARR 0x3u    /* bank 2 */
#define RXFIFO 0x5u /* bank 2 */
#define PTR 0x6u    /* bank 2 */
#define DATA 0x8u   /* bank 2 */
#define INT 0xCu    /* bank 2 */

#define MMU_ALLOCATE 0x20u
#define MMU_RESET 0x40u
#define MMU_REMOVE_RELEASE 0x80u
#define MMU_ENQUEUE 0xC0u
#define INT_RECEIVE 0x01u
#define INT_ALLOCATED 0x08u
#define PTR_RECEIVE 0x8000u
#define PTR_AUTO_INCREMENT 0x4000u
#define PTR_READ 0x2000u

#define ECHO_REPLIES 3

#ifdef PING_GATEWAY
static const uint8_t our_ip[4] = {172, 20, 51, 1};
static const uint8_t gateway_ip[4] = {172, 20, 51, 254};
#else
static const uint8_t our_ip[4] = {192, 0, 2, 2};
#endif
static uint8_t our_mac[6];
static uint8_t frame[1536];

static uint16_t read16(unsigned offset)
{
    return *(volatile uint16_t*)(SMSC_BASE + offset);
}

static void write16(unsigned offset, uint16_t value)
{
    *(volatile uint16_t*)(SMSC_BASE + offset) = value;
}

static uint8_t read8(unsigned offset)
{
    return *(volatile uint8_t*)(SMSC_BASE + offset);
}

static void write8(unsigned offset, uint8_t value)
{
    *(volatile uint8_t*)(SMSC_BASE + offset) = value;
}

static void bank(unsigned number)
{
    write16(BANK, (uint16_t)number);
}

static void controller_init(void)
{
    if ((read16(BANK) & 0xFF00u) != 0x3300u)
        exit(1);
    bank(0);
    write16(RCR, 0x8000u);
    write16(RCR, 0);
    bank(1);
    for (unsigned i = 0; i < 3; ++i) {
        const uint16_t word = read16(IA0 + 2 * i);
        our_mac[2 * i] = (uint8_t)word;
        our_mac[2 * i + 1] = (uint8_t)(word >> 8);
    }
    write16(CTR, (uint16_t)(read16(CTR) | 0x0800u)); /* auto release */
    bank(2);
    write8(MMU, MMU_RESET);
    bank(0);
    write16(TCR, 0x0001u);
    write16(RCR, 0x0100u);
}

static void send_frame(const uint8_t* data, unsigned length)
{
    bank(2);
    write8(MMU, MMU_ALLOCATE);
    while ((read8(INT) & INT_ALLOCATED) == 0)
        ;
    const uint8_t packet = read8(ARR);
    if (packet & 0x80u)
        exit(2);
    write8(PNR, packet);
    write16(PTR, PTR_AUTO_INCREMENT);
    const unsigned odd = length & 1u;
    write16(DATA, 0);
    write16(DATA, (uint16_t)((length & ~1u) + 6u));
    for (unsigned i = 0; i < length; ++i)
        write8(DATA, data[i]);
    if (!odd)
        write8(DATA, 0);
    write8(DATA, odd ? 0x20u : 0x00u);
    write8(MMU, MMU_ENQUEUE);
}

/* The next received frame into `frame`; 0 when none waits. */
static unsigned receive_frame(void)
{
    bank(2);
    if ((read8(INT) & INT_RECEIVE) == 0)
        return 0;
    if (read8(RXFIFO) & 0x80u)
        return 0;
    write16(PTR, PTR_RECEIVE | PTR_AUTO_INCREMENT | PTR_READ);
    const uint16_t status = read16(DATA);
    const uint16_t count = read16(DATA) & 0x07FFu;
    unsigned length = count >= 6u ? count - 6u : 0u;
    if (status & 0x1000u)
        ++length;
    if (length > sizeof frame)
        length = sizeof frame;
    for (unsigned i = 0; i < length; ++i)
        frame[i] = read8(DATA);
    write8(MMU, MMU_REMOVE_RELEASE);
    return length;
}

static uint16_t checksum(const uint8_t* data, unsigned length)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i + 1 < length; i += 2)
        sum += (uint32_t)(data[i] << 8 | data[i + 1]);
    if (length & 1u)
        sum += (uint32_t)(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFFu) + (sum >> 16);
    return (uint16_t)~sum;
}

static void put16(uint8_t* at, uint16_t value)
{
    at[0] = (uint8_t)(value >> 8);
    at[1] = (uint8_t)value;
}

/* An ARP packet of `op` from us to (mac, ip), in `out`; 60 bytes with padding. */
static unsigned arp(uint8_t* out, uint16_t op, const uint8_t* destination, const uint8_t* target_mac,
                    const uint8_t* target_ip)
{
    memset(out, 0, 60);
    memcpy(out, destination, 6);
    memcpy(out + 6, our_mac, 6);
    put16(out + 12, 0x0806u);
    put16(out + 14, 1);
    put16(out + 16, 0x0800u);
    out[18] = 6;
    out[19] = 4;
    put16(out + 20, op);
    memcpy(out + 22, our_mac, 6);
    memcpy(out + 28, our_ip, 4);
    memcpy(out + 32, target_mac, 6);
    memcpy(out + 38, target_ip, 4);
    return 60;
}

#ifdef PING_GATEWAY
/* An echo request of `sequence` to the gateway at `mac`, in `out`. */
static unsigned echo_request(uint8_t* out, const uint8_t* mac, uint16_t sequence)
{
    const unsigned payload = 32;
    memset(out, 0, 14 + 20 + 8 + payload);
    memcpy(out, mac, 6);
    memcpy(out + 6, our_mac, 6);
    put16(out + 12, 0x0800u);
    uint8_t* ip = out + 14;
    ip[0] = 0x45;
    put16(ip + 2, (uint16_t)(20 + 8 + payload));
    put16(ip + 4, sequence);
    ip[8] = 64;
    ip[9] = 1;
    memcpy(ip + 12, our_ip, 4);
    memcpy(ip + 16, gateway_ip, 4);
    put16(ip + 10, checksum(ip, 20));
    uint8_t* icmp = ip + 20;
    icmp[0] = 8;
    put16(icmp + 4, 0x4242u);
    put16(icmp + 6, sequence);
    for (unsigned i = 0; i < payload; ++i)
        icmp[8 + i] = (uint8_t)(sequence + i);
    put16(icmp + 2, checksum(icmp, 8 + payload));
    return 14 + 20 + 8 + payload;
}

int main(void)
{
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t nobody[6] = {0};
    static uint8_t request[1536];
    uint8_t gateway_mac[6];
    controller_init();
    printf("netping: ready at %02x:%02x:%02x:%02x:%02x:%02x\n", our_mac[0], our_mac[1], our_mac[2], our_mac[3],
           our_mac[4], our_mac[5]);
    send_frame(request, arp(request, 1, broadcast, nobody, gateway_ip));
    for (;;) {
        const unsigned length = receive_frame();
        if (length >= 42 && frame[12] == 0x08 && frame[13] == 0x06 && frame[21] == 2 &&
            memcmp(frame + 28, gateway_ip, 4) == 0) {
            memcpy(gateway_mac, frame + 22, 6);
            break;
        }
    }
    printf("netping: gateway 172.20.51.254 is at %02x:%02x:%02x:%02x:%02x:%02x\n", gateway_mac[0], gateway_mac[1],
           gateway_mac[2], gateway_mac[3], gateway_mac[4], gateway_mac[5]);
    for (uint16_t sequence = 1; sequence <= ECHO_REPLIES; ++sequence) {
        const unsigned sent = echo_request(request, gateway_mac, sequence);
        for (;;) {
            const unsigned length = receive_frame();
            if (length == 0) {
                static unsigned idle;
                /* Ask again now and then: the network may not have been up for the first request. */
                if (++idle % 200000u == 1u)
                    send_frame(request, sent);
                continue;
            }
            const unsigned header = (frame[14] & 0x0Fu) * 4u;
            if (length < 14 + header + 8 || frame[12] != 0x08 || frame[13] != 0x00 || frame[23] != 1)
                continue;
            const uint8_t* icmp = frame + 14 + header;
            const unsigned total = (unsigned)(frame[16] << 8 | frame[17]);
            if (icmp[0] != 0 || memcmp(frame + 26, gateway_ip, 4) != 0 || memcmp(frame + 30, our_ip, 4) != 0 ||
                (uint16_t)(icmp[6] << 8 | icmp[7]) != sequence || 14 + total > length ||
                memcmp(icmp + 8, request + 14 + 20 + 8, total - header - 8) != 0)
                continue;
            printf("netping: echo reply seq %u from 172.20.51.254\n", (unsigned)sequence);
            break;
        }
    }
    return 0;
}
#else
int main(void)
{
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t nobody[6] = {0};
    static uint8_t reply[1536];
    controller_init();
    printf("netping: ready at %02x:%02x:%02x:%02x:%02x:%02x\n", our_mac[0], our_mac[1], our_mac[2], our_mac[3],
           our_mac[4], our_mac[5]);
    send_frame(reply, arp(reply, 1, broadcast, nobody, our_ip));

    unsigned replies = 0;
    while (replies < ECHO_REPLIES) {
        const unsigned length = receive_frame();
        if (length < 42)
            continue;
        const uint16_t type = (uint16_t)(frame[12] << 8 | frame[13]);
        if (type == 0x0806u && frame[21] == 1 && memcmp(frame + 38, our_ip, 4) == 0) {
            send_frame(reply, arp(reply, 2, frame + 6, frame + 22, frame + 28));
        } else if (type == 0x0800u && frame[23] == 1 && memcmp(frame + 30, our_ip, 4) == 0) {
            const unsigned header = (frame[14] & 0x0Fu) * 4u;
            const unsigned total = (unsigned)(frame[16] << 8 | frame[17]);
            if (frame[14 + header] != 8 || total < header + 8 || 14 + total > length)
                continue;
            memcpy(reply, frame, 14 + total);
            memcpy(reply, frame + 6, 6);
            memcpy(reply + 6, our_mac, 6);
            memcpy(reply + 26, frame + 30, 4);
            memcpy(reply + 30, frame + 26, 4);
            put16(reply + 24, 0);
            put16(reply + 24, checksum(reply + 14, header));
            uint8_t* icmp = reply + 14 + header;
            icmp[0] = 0;
            put16(icmp + 2, 0);
            put16(icmp + 2, checksum(icmp, total - header));
            send_frame(reply, 14 + total);
            ++replies;
        }
    }
    printf("netping: answered %u echo requests\n", replies);
    return 0;
}
#endif
