/* A polled driver of the Ethernet controller that answers ARP and ping for 192.0.2.2: it announces
 * itself with a gratuitous ARP, answers ARP requests for its address and echo requests, and exits
 * after its third echo reply. Exit status 1: no LAN91C111 at the address; 2: no packet memory.
 * Built with PING_GATEWAY it is 172.20.51.1 on the user-mode network instead: it asks for the
 * gateway's address, pings the gateway three times and prints each reply. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "smsc_driver.h"

#define ECHO_REPLIES 3

#ifdef PING_GATEWAY
static const uint8_t our_ip[4] = {172, 20, 51, 1};
static const uint8_t gateway_ip[4] = {172, 20, 51, 254};
#else
static const uint8_t our_ip[4] = {192, 0, 2, 2};
#endif

/* An ARP packet of `op` from us to (mac, ip), in `out`; 60 bytes with padding. */
static unsigned arp(uint8_t* out, uint16_t op, const uint8_t* destination, const uint8_t* target_mac,
                    const uint8_t* target_ip)
{
    return arp_packet(out, op, destination, target_mac, our_ip, target_ip);
}

#ifdef PING_GATEWAY
/* An echo request of `sequence` to the gateway at `mac`, in `out`. */
static unsigned echo_request(uint8_t* out, const uint8_t* mac, uint16_t sequence)
{
    const unsigned payload = 32;
    memset(out, 0, 14 + 20 + 8 + payload);
    memcpy(out, mac, 6);
    memcpy(out + 6, smsc_mac, 6);
    put16(out + 12, 0x0800u);
    uint8_t* ip = out + 14;
    ipv4_header(ip, 1, (uint16_t)(20 + 8 + payload), sequence, our_ip, gateway_ip);
    uint8_t* icmp = ip + 20;
    icmp[0] = 8;
    put16(icmp + 4, 0x4242u);
    put16(icmp + 6, sequence);
    for (unsigned i = 0; i < payload; ++i)
        icmp[8 + i] = (uint8_t)(sequence + i);
    put16(icmp + 2, internet_checksum(icmp, 8 + payload));
    return 14 + 20 + 8 + payload;
}

int main(void)
{
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t nobody[6] = {0};
    static uint8_t request[1536];
    uint8_t gateway_mac[6];
    smsc_init();
    printf("netping: ready at %02x:%02x:%02x:%02x:%02x:%02x\n", smsc_mac[0], smsc_mac[1], smsc_mac[2], smsc_mac[3],
           smsc_mac[4], smsc_mac[5]);
    smsc_send(request, arp(request, 1, broadcast, nobody, gateway_ip));
    for (;;) {
        const unsigned length = smsc_receive();
        if (length >= 42 && smsc_frame[12] == 0x08 && smsc_frame[13] == 0x06 && smsc_frame[21] == 2 &&
            memcmp(smsc_frame + 28, gateway_ip, 4) == 0) {
            memcpy(gateway_mac, smsc_frame + 22, 6);
            break;
        }
    }
    printf("netping: gateway 172.20.51.254 is at %02x:%02x:%02x:%02x:%02x:%02x\n", gateway_mac[0], gateway_mac[1],
           gateway_mac[2], gateway_mac[3], gateway_mac[4], gateway_mac[5]);
    for (uint16_t sequence = 1; sequence <= ECHO_REPLIES; ++sequence) {
        const unsigned sent = echo_request(request, gateway_mac, sequence);
        for (;;) {
            const unsigned length = smsc_receive();
            if (length == 0) {
                static unsigned idle;
                /* Ask again now and then: the network may not have been up for the first request. */
                if (++idle % 200000u == 1u)
                    smsc_send(request, sent);
                continue;
            }
            const unsigned header = (smsc_frame[14] & 0x0Fu) * 4u;
            if (length < 14 + header + 8 || smsc_frame[12] != 0x08 || smsc_frame[13] != 0x00 || smsc_frame[23] != 1)
                continue;
            const uint8_t* icmp = smsc_frame + 14 + header;
            const unsigned total = (unsigned)(smsc_frame[16] << 8 | smsc_frame[17]);
            if (icmp[0] != 0 || memcmp(smsc_frame + 26, gateway_ip, 4) != 0 ||
                memcmp(smsc_frame + 30, our_ip, 4) != 0 || (uint16_t)(icmp[6] << 8 | icmp[7]) != sequence ||
                14 + total > length || memcmp(icmp + 8, request + 14 + 20 + 8, total - header - 8) != 0)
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
    smsc_init();
    printf("netping: ready at %02x:%02x:%02x:%02x:%02x:%02x\n", smsc_mac[0], smsc_mac[1], smsc_mac[2], smsc_mac[3],
           smsc_mac[4], smsc_mac[5]);
    smsc_send(reply, arp(reply, 1, broadcast, nobody, our_ip));

    unsigned replies = 0;
    while (replies < ECHO_REPLIES) {
        const unsigned length = smsc_receive();
        if (length < 42)
            continue;
        const uint16_t type = (uint16_t)(smsc_frame[12] << 8 | smsc_frame[13]);
        if (type == 0x0806u && smsc_frame[21] == 1 && memcmp(smsc_frame + 38, our_ip, 4) == 0) {
            smsc_send(reply, arp(reply, 2, smsc_frame + 6, smsc_frame + 22, smsc_frame + 28));
        } else if (type == 0x0800u && smsc_frame[23] == 1 && memcmp(smsc_frame + 30, our_ip, 4) == 0) {
            const unsigned header = (smsc_frame[14] & 0x0Fu) * 4u;
            const unsigned total = (unsigned)(smsc_frame[16] << 8 | smsc_frame[17]);
            if (smsc_frame[14 + header] != 8 || total < header + 8 || 14 + total > length)
                continue;
            memcpy(reply, smsc_frame, 14 + total);
            memcpy(reply, smsc_frame + 6, 6);
            memcpy(reply + 6, smsc_mac, 6);
            memcpy(reply + 26, smsc_frame + 30, 4);
            memcpy(reply + 30, smsc_frame + 26, 4);
            put16(reply + 24, 0);
            put16(reply + 24, internet_checksum(reply + 14, header));
            uint8_t* icmp = reply + 14 + header;
            icmp[0] = 0;
            put16(icmp + 2, 0);
            put16(icmp + 2, internet_checksum(icmp, total - header));
            smsc_send(reply, 14 + total);
            ++replies;
        }
    }
    printf("netping: answered %u echo requests\n", replies);
    return 0;
}
#endif
