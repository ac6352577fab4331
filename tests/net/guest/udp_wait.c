/* A UDP client on the user-mode network that sleeps while it waits: 172.20.51.1 sends 64-byte
 * datagrams to an echo peer on the host (127.0.0.1, its port read as decimal digits from UART0 up to
 * a newline) and sleeps in WFI until the controller's receive interrupt, a 5 ms timer standing by.
 * Each round trip is measured on the system counter (100 MHz, guest time). After ROUNDS answers:
 *   udp_wait: rounds <n> min <ns> median <ns> max <ns> fallbacks <sleeps ended by the timer>
 * Built with ALONE, nothing of the board stays scheduled once the port is read (no fallback timer,
 * UART0 and the system counter stopped) and the round trips are measured in core cycles (mcycle,
 * which counts the cycles slept: the figures are cycles, not ns); with ALONE and POLL the client spins
 * instead of sleeping.
 * Exit status 1: no controller; 2: no packet memory; 3: no port. */
#include "board.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "smsc_driver.h"

#define SMSC_IRQ_SOURCE 44u

#define UART_DR 0x000u
#define UART_FR 0x018u
#define UART_FR_RXFE (1u << 4)

#ifndef ROUNDS
#define ROUNDS 40
#endif
#define WARMUP 3
#define PAYLOAD 64
#define FALLBACK_COUNTS 500000u /* 5 ms */
#define GIVE_UP_SLEEPS 400u     /* 2 s of fallbacks: the request is sent again */
#define SOURCE_PORT 40404u
#define COUNTER_CONTROL_BASE 0x1A020000u /* CNTCR at offset 0 */

static const uint8_t our_ip[4] = {172, 20, 51, 1};
static const uint8_t gateway_ip[4] = {172, 20, 51, 254};
static const uint8_t peer_ip[4] = {127, 0, 0, 1};

static volatile unsigned received;  /* receive interrupts taken */
static volatile unsigned fallbacks; /* timer interrupts taken */

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_EXTERNAL))
        trap_unexpected(mcause, mepc);
    const unsigned source = irq_claim(0);
    if (source == SMSC_IRQ_SOURCE) {
        smsc_mask_receive();
        ++received;
    } else if (source == TIMER_IRQ_SOURCE) {
        timer_stop();
        ++fallbacks;
    }
    irq_complete(0, source);
}

static unsigned read_port(void)
{
    unsigned port = 0;
    for (;;) {
        while ((*(volatile uint32_t*)(UART0_BASE + UART_FR) & UART_FR_RXFE) != 0)
            ;
        const char c = (char)(*(volatile uint32_t*)(UART0_BASE + UART_DR) & 0xFF);
        if (c == '\n')
            return port;
        if (c >= '0' && c <= '9')
            port = port * 10u + (unsigned)(c - '0');
    }
}

/* Sleeps until a receive interrupt; the fallback timer wakes it every 5 ms meanwhile. Returns the
 * number of sleeps. */
static unsigned sleep_for_frame(void)
{
#if defined(ALONE) && defined(POLL)
    smsc_bank(2);
    smsc_write8(SMSC_MSK, SMSC_INT_RECEIVE);
    while (received == 0)
        csr_set(mstatus, MSTATUS_MIE);
    received = 0;
    return 1;
#elif defined(ALONE)
    smsc_sleep_for_receive(&received);
    return 1;
#endif
    unsigned sleeps = 0;
    csr_clear(mstatus, MSTATUS_MIE);
    smsc_bank(2);
    smsc_write8(SMSC_MSK, SMSC_INT_RECEIVE);
    while (received == 0) {
        timer_arm(FALLBACK_COUNTS);
        ++sleeps;
        wait_for_interrupt();
        csr_set(mstatus, MSTATUS_MIE);
        csr_clear(mstatus, MSTATUS_MIE);
        if (sleeps >= GIVE_UP_SLEEPS)
            break;
    }
    timer_stop();
    received = 0;
    csr_set(mstatus, MSTATUS_MIE);
    return sleeps;
}

static unsigned udp_request(uint8_t* out, const uint8_t* mac, unsigned port, uint16_t round)
{
    memset(out, 0, 14 + 20 + 8 + PAYLOAD);
    memcpy(out, mac, 6);
    memcpy(out + 6, smsc_mac, 6);
    put16(out + 12, 0x0800u);
    uint8_t* ip = out + 14;
    ipv4_header(ip, 17, 20 + 8 + PAYLOAD, round, our_ip, peer_ip);
    uint8_t* udp = ip + 20;
    put16(udp, SOURCE_PORT);
    put16(udp + 2, (uint16_t)port);
    put16(udp + 4, 8 + PAYLOAD);
    for (unsigned i = 0; i < PAYLOAD; ++i)
        udp[8 + i] = (uint8_t)(round + i);
    return 14 + 20 + 8 + PAYLOAD;
}

/* The echo of `request` (a UDP datagram from the peer to us with the same payload) is in `smsc_frame`. */
static int is_answer(const uint8_t* request, unsigned length)
{
    if (length < 14 + 20 + 8 + PAYLOAD || smsc_frame[12] != 0x08 || smsc_frame[13] != 0x00 || smsc_frame[23] != 17)
        return 0;
    const unsigned header = (smsc_frame[14] & 0x0Fu) * 4u;
    const uint8_t* udp = smsc_frame + 14 + header;
    return length >= 14 + header + 8 + PAYLOAD && memcmp(udp + 2, request + 14 + 20, 2) == 0 &&
           memcmp(udp + 8, request + 14 + 20 + 8, PAYLOAD) == 0;
}

/* Guest time for the round trips: the system counter, or with ALONE the core's cycle count. */
static uint64_t now_count(void)
{
#ifdef ALONE
    return cycle_count();
#else
    return timer_count();
#endif
}

static void sort(uint32_t* values, unsigned count)
{
    for (unsigned i = 1; i < count; ++i)
        for (unsigned j = i; j > 0 && values[j - 1] > values[j]; --j) {
            const uint32_t swap = values[j];
            values[j] = values[j - 1];
            values[j - 1] = swap;
        }
}

int main(void)
{
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t nobody[6] = {0};
    static uint8_t request[1536];
    static uint32_t trips[ROUNDS];
    uint8_t gateway_mac[6];
    uart_init();
    const unsigned port = read_port();
    if (port == 0 || port > 0xFFFFu)
        return 3;
#ifdef ALONE
    *(volatile uint32_t*)(UART0_BASE + 0x030u) = 0;
    *(volatile uint32_t*)COUNTER_CONTROL_BASE = 0;
#endif
    smsc_init();
    trap_install();
    timer_open();
    timer_stop();
    irq_set_priority(TIMER_IRQ_SOURCE, 1);
    irq_enable(0, TIMER_IRQ_SOURCE);
    irq_set_priority(SMSC_IRQ_SOURCE, 1);
    irq_enable(0, SMSC_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    csr_set(mie, MIE_MEIE);
    csr_set(mstatus, MSTATUS_MIE);

    smsc_send(request, arp_packet(request, 1, broadcast, nobody, our_ip, gateway_ip));
    for (int known = 0; !known;) {
        if (sleep_for_frame() >= GIVE_UP_SLEEPS)
            smsc_send(request, arp_packet(request, 1, broadcast, nobody, our_ip, gateway_ip));
        for (unsigned length; !known && (length = smsc_receive()) != 0;)
            if (length >= 42 && smsc_frame[12] == 0x08 && smsc_frame[13] == 0x06 && smsc_frame[21] == 2 &&
                memcmp(smsc_frame + 28, gateway_ip, 4) == 0) {
                memcpy(gateway_mac, smsc_frame + 22, 6);
                known = 1;
            }
    }

    unsigned fallbacks_before = 0;
    unsigned measured = 0;
    for (uint16_t round = 0; measured < ROUNDS; ++round) {
        if (round == WARMUP)
            fallbacks_before = fallbacks;
        const unsigned sent = udp_request(request, gateway_mac, port, round);
        const uint64_t start = now_count();
        smsc_send(request, sent);
        uint64_t end = 0;
        while (end == 0) {
            if (sleep_for_frame() >= GIVE_UP_SLEEPS)
                smsc_send(request, sent);
            for (unsigned length; (length = smsc_receive()) != 0;)
                if (end == 0 && is_answer(request, length))
                    end = now_count();
        }
        if (round >= WARMUP)
#ifdef ALONE
            trips[measured++] = (uint32_t)(end - start);
#else
            trips[measured++] = (uint32_t)((end - start) * 10u);
#endif
    }
    sort(trips, ROUNDS);
#ifdef ALONE
    uart_init();
#endif
    printf("udp_wait: rounds %u min %lu median %lu max %lu fallbacks %u\n", (unsigned)ROUNDS, (unsigned long)trips[0],
           (unsigned long)trips[ROUNDS / 2], (unsigned long)trips[ROUNDS - 1], fallbacks - fallbacks_before);
    return 0;
}
