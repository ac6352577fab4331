/* A TCP echo server on the user-mode network that sleeps in WFI between frames: 172.20.51.1 port 7
 * echoes every segment's data, one connection at a time (a new SYN replaces the old one). It says
 * "tcp_echo: ready" on UART0, then stops UART0 and the system counter: while it waits, nothing of the
 * board is scheduled but what the host hands over. It answers ARP requests for its address and
 * announces itself to the gateway at the start. When the peer closes, it turns UART0 on again and ends
 * with
 *   tcp_echo: echoed <segments> segments in <cycles> cycles
 * (mcycle, which counts the cycles slept: the simulated time from the first segment's echo to the
 * close). */
#include "board.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "smsc_driver.h"

#define SMSC_IRQ_SOURCE 44u

#define UART_FR 0x018u
#define UART_FR_BUSY (1u << 3)
#define UART_CR 0x030u
#define COUNTER_CONTROL_BASE 0x1A020000u /* CNTCR at offset 0 */

#define ECHO_PORT 7u
#define TCP_FIN 0x01u
#define TCP_SYN 0x02u
#define TCP_RST 0x04u
#define TCP_PSH 0x08u
#define TCP_ACK 0x10u
#define WINDOW 8192u

static const uint8_t our_ip[4] = {172, 20, 51, 1};
static const uint8_t gateway_ip[4] = {172, 20, 51, 254};

static volatile unsigned received; /* receive interrupts taken */

static struct {
    int open;
    uint8_t mac[6];
    uint8_t ip[4];
    uint16_t port;
    uint32_t rcv_nxt;
    uint32_t snd_nxt;
} peer;

static uint16_t ip_id;
static unsigned echoed;
static int closed;
static uint64_t first_echo;

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_EXTERNAL))
        trap_unexpected(mcause, mepc);
    const unsigned source = irq_claim(0);
    if (source == SMSC_IRQ_SOURCE) {
        smsc_mask_receive();
        ++received;
    }
    irq_complete(0, source);
}

static uint32_t get32(const uint8_t* at)
{
    return ((uint32_t)at[0] << 24) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 8) | at[3];
}

static void put32(uint8_t* at, uint32_t value)
{
    put16(at, (uint16_t)(value >> 16));
    put16(at + 2, (uint16_t)value);
}

/* Sends one segment to the peer with `length` bytes of data. */
static void tcp_send(uint8_t flags, const uint8_t* data, unsigned length)
{
    static uint8_t out[1536];
    static uint8_t sum[12 + 20 + 1460];
    memset(out, 0, 14 + 20 + 20);
    memcpy(out, peer.mac, 6);
    memcpy(out + 6, smsc_mac, 6);
    put16(out + 12, 0x0800u);
    uint8_t* ip = out + 14;
    ipv4_header(ip, 6, (uint16_t)(20 + 20 + length), ip_id++, our_ip, peer.ip);
    uint8_t* tcp = ip + 20;
    put16(tcp, ECHO_PORT);
    put16(tcp + 2, peer.port);
    put32(tcp + 4, peer.snd_nxt);
    put32(tcp + 8, peer.rcv_nxt);
    tcp[12] = 5u << 4;
    tcp[13] = flags;
    put16(tcp + 14, WINDOW);
    memcpy(tcp + 20, data, length);
    /* The checksum covers the pseudo header. */
    memcpy(sum, our_ip, 4);
    memcpy(sum + 4, peer.ip, 4);
    sum[8] = 0;
    sum[9] = 6;
    put16(sum + 10, (uint16_t)(20 + length));
    memcpy(sum + 12, tcp, 20 + length);
    put16(tcp + 16, internet_checksum(sum, 12 + 20 + length));
    unsigned frame = 14 + 20 + 20 + length;
    if (frame < 60)
        frame = 60;
    smsc_send(out, frame);
}

static void take_tcp(const uint8_t* ip, unsigned ip_length)
{
    const unsigned header = (ip[0] & 0x0Fu) * 4u;
    const unsigned total = ((unsigned)ip[2] << 8) | ip[3];
    if (total > ip_length || total < header + 20)
        return;
    const uint8_t* tcp = ip + header;
    const unsigned offset = (tcp[12] >> 4) * 4u;
    if (offset < 20 || header + offset > total || (((unsigned)tcp[2] << 8) | tcp[3]) != ECHO_PORT)
        return;
    const uint8_t flags = tcp[13];
    const uint16_t port = (uint16_t)(((unsigned)tcp[0] << 8) | tcp[1]);
    const uint32_t seq = get32(tcp + 4);
    const uint8_t* data = tcp + offset;
    const unsigned length = total - header - offset;
    if (flags & TCP_SYN) {
        peer.open = 1;
        memcpy(peer.ip, ip + 12, 4);
        peer.port = port;
        peer.rcv_nxt = seq + 1;
        peer.snd_nxt = 0x10000000u;
        tcp_send(TCP_SYN | TCP_ACK, 0, 0);
        peer.snd_nxt += 1;
        return;
    }
    if (!peer.open || port != peer.port || memcmp(ip + 12, peer.ip, 4) != 0)
        return;
    if (flags & TCP_RST) {
        peer.open = 0;
        return;
    }
    if (seq != peer.rcv_nxt) {
        /* Already taken (a retransmission): say again what we have. */
        if (length != 0 || (flags & TCP_FIN))
            tcp_send(TCP_ACK, 0, 0);
        return;
    }
    if (length != 0) {
        peer.rcv_nxt += length;
        tcp_send(TCP_ACK | TCP_PSH, data, length);
        peer.snd_nxt += length;
        if (echoed++ == 0)
            first_echo = cycle_count();
    }
    if (flags & TCP_FIN) {
        peer.rcv_nxt += 1;
        tcp_send(TCP_FIN | TCP_ACK, 0, 0);
        peer.snd_nxt += 1;
        peer.open = 0;
        closed = 1;
    }
}

static void take_frame(unsigned length)
{
    static uint8_t out[64];
    if (length < 42)
        return;
    if (smsc_frame[12] == 0x08 && smsc_frame[13] == 0x06) {
        /* An ARP request for our address is answered. */
        if (smsc_frame[21] == 1 && memcmp(smsc_frame + 38, our_ip, 4) == 0)
            smsc_send(out, arp_packet(out, 2, smsc_frame + 22, smsc_frame + 22, our_ip, smsc_frame + 28));
        return;
    }
    if (smsc_frame[12] != 0x08 || smsc_frame[13] != 0x00 || (smsc_frame[14] >> 4) != 4 || smsc_frame[23] != 6 ||
        memcmp(smsc_frame + 30, our_ip, 4) != 0)
        return;
    /* Answers go back where the frame came from (the gateway). */
    memcpy(peer.mac, smsc_frame + 6, 6);
    take_tcp(smsc_frame + 14, length - 14);
}

int main(void)
{
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t nobody[6] = {0};
    static uint8_t request[64];
    uart_init();
    smsc_init();
    trap_install();
    irq_set_priority(SMSC_IRQ_SOURCE, 1);
    irq_enable(0, SMSC_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    csr_set(mie, MIE_MEIE);
    csr_set(mstatus, MSTATUS_MIE);
    smsc_send(request, arp_packet(request, 1, broadcast, nobody, our_ip, gateway_ip));

    uart_puts("tcp_echo: ready\n");
    uart_flush();
    *(volatile uint32_t*)(UART0_BASE + UART_CR) = 0;
    *(volatile uint32_t*)COUNTER_CONTROL_BASE = 0;
    while (!closed) {
        smsc_sleep_for_receive(&received);
        for (unsigned length; (length = smsc_receive()) != 0;)
            take_frame(length);
    }
    const uint64_t served = cycle_count() - first_echo;
    uart_init();
    printf("tcp_echo: echoed %u segments in %llu cycles\n", echoed, (unsigned long long)served);
    uart_flush();
    return 0;
}
