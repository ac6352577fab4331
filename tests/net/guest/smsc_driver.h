/* A polled driver of the LAN91C111 Ethernet controller at 0x40200000, shared by the network guests. */
#pragma once

#include <stdint.h>

#define SMSC_BASE 0x40200000u
#define SMSC_BANK 0x0Eu
#define SMSC_INT 0xCu /* bank 2 */
#define SMSC_MSK 0xDu /* bank 2 */
#define SMSC_INT_RECEIVE 0x01u

extern uint8_t smsc_mac[6];
/* The frame smsc_receive took last. */
extern uint8_t smsc_frame[1536];

uint16_t smsc_read16(unsigned offset);
void smsc_write16(unsigned offset, uint16_t value);
uint8_t smsc_read8(unsigned offset);
void smsc_write8(unsigned offset, uint8_t value);
void smsc_bank(unsigned number);

/* Resets the controller, reads its station address into smsc_mac, turns on auto release, transmit and
 * receive, every interrupt masked. Exits with status 1 when no controller answers. */
void smsc_init(void);
/* Queues one frame; exits with status 2 when packet memory runs out. */
void smsc_send(const uint8_t* data, unsigned length);
/* The next received frame into smsc_frame; 0 when none waits. */
unsigned smsc_receive(void);
/* In the receive interrupt's handler: the line stays up while frames wait, so it is masked (the bank
 * kept) until smsc_sleep_for_receive unmasks it again. */
void smsc_mask_receive(void);
/* Asleep in WFI, with machine interrupts on only around each sleep, until *taken (counted by the
 * handler) is not 0; clears it. Interrupts are on when it returns. */
void smsc_sleep_for_receive(volatile unsigned* taken);
/* The core's mcycle, which counts the cycles slept too. */
uint64_t cycle_count(void);

/* The internet checksum of `length` bytes. */
uint16_t internet_checksum(const uint8_t* data, unsigned length);
/* A 16-bit value in network byte order. */
void put16(uint8_t* at, uint16_t value);
/* An ARP packet of `op` from smsc_mac and `sender_ip` to (target_mac, target_ip), sent to
 * `destination`, in `out`: 60 bytes with padding. */
unsigned arp_packet(uint8_t* out, uint16_t op, const uint8_t* destination, const uint8_t* target_mac,
                    const uint8_t* sender_ip, const uint8_t* target_ip);
/* A 20-byte IPv4 header at `ip` (time to live 64, checksum set) of a packet of `length` bytes. */
void ipv4_header(uint8_t* ip, uint8_t protocol, uint16_t length, uint16_t id, const uint8_t* source,
                 const uint8_t* destination);
