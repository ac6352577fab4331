/*
 * Drives the controller through one 16-byte window of registers whose meaning depends on the
 * selected bank, and builds the ARP and IPv4 headers the guests send. The selected bank is state
 * shared by all the register code, so each routine selects the bank it needs first. smsc_init has
 * to run before anything else: it enables the controller and fills smsc_mac, which arp_packet
 * copies into its frames. After that smsc_send and smsc_receive move one frame per call through
 * the data register, byte by byte.
 */
#include "smsc_driver.h"

#include "board.h"

#include <stdlib.h>
#include <string.h>

/* Offsets repeat between banks: RCR and IA0 are both 0x4, so an access under the wrong bank hits
   another register. */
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

#define MMU_ALLOCATE 0x20u
#define MMU_RESET 0x40u
#define MMU_REMOVE_RELEASE 0x80u
#define MMU_ENQUEUE 0xC0u
#define INT_ALLOCATED 0x08u
#define PTR_RECEIVE 0x8000u
#define PTR_AUTO_INCREMENT 0x4000u
#define PTR_READ 0x2000u

uint8_t smsc_mac[6];
uint8_t smsc_frame[1536];

uint16_t smsc_read16(unsigned offset)
{
    return *(volatile uint16_t*)(SMSC_BASE + offset);
}

void smsc_write16(unsigned offset, uint16_t value)
{
    *(volatile uint16_t*)(SMSC_BASE + offset) = value;
}

uint8_t smsc_read8(unsigned offset)
{
    return *(volatile uint8_t*)(SMSC_BASE + offset);
}

void smsc_write8(unsigned offset, uint8_t value)
{
    *(volatile uint8_t*)(SMSC_BASE + offset) = value;
}

void smsc_bank(unsigned number)
{
    smsc_write16(SMSC_BANK, (uint16_t)number);
}

void smsc_init(void)
{
    if ((smsc_read16(SMSC_BANK) & 0xFF00u) != 0x3300u)
        exit(1);
    smsc_bank(0);
    smsc_write16(RCR, 0x8000u);
    smsc_write16(RCR, 0);
    smsc_bank(1);
    for (unsigned i = 0; i < 3; ++i) {
        /* The low byte of each word is the earlier address byte: a first word of 0x0002 gives
           02:00. */
        const uint16_t word = smsc_read16(IA0 + 2 * i);
        smsc_mac[2 * i] = (uint8_t)word;
        smsc_mac[2 * i + 1] = (uint8_t)(word >> 8);
    }
    /* With auto release the controller frees a packet's memory once it is sent, which is why
       smsc_send never releases any. */
    smsc_write16(CTR, (uint16_t)(smsc_read16(CTR) | 0x0800u)); /* auto release */
    smsc_bank(2);
    smsc_write8(MMU, MMU_RESET);
    smsc_write8(SMSC_MSK, 0);
    smsc_bank(0);
    smsc_write16(TCR, 0x0001u);
    smsc_write16(RCR, 0x0100u);
}

void smsc_send(const uint8_t* data, unsigned length)
{
    smsc_bank(2);
    smsc_write8(MMU, MMU_ALLOCATE);
    while ((smsc_read8(SMSC_INT) & INT_ALLOCATED) == 0)
        ;
    const uint8_t packet = smsc_read8(ARR);
    if (packet & 0x80u)
        exit(2);
    smsc_write8(PNR, packet);
    smsc_write16(PTR, PTR_AUTO_INCREMENT);
    const unsigned odd = length & 1u;
    smsc_write16(DATA, 0);
    /* The count covers status, count and control words as well as data, and is always even.
       Lengths 60 and 61 both give 66; the control byte's 0x20 bit tells them apart, with the odd
       byte stored just before it. */
    smsc_write16(DATA, (uint16_t)((length & ~1u) + 6u));
    for (unsigned i = 0; i < length; ++i)
        smsc_write8(DATA, data[i]);
    if (!odd)
        smsc_write8(DATA, 0);
    smsc_write8(DATA, odd ? 0x20u : 0x00u);
    smsc_write8(MMU, MMU_ENQUEUE);
}

unsigned smsc_receive(void)
{
    smsc_bank(2);
    if ((smsc_read8(SMSC_INT) & SMSC_INT_RECEIVE) == 0)
        return 0;
    if (smsc_read8(RXFIFO) & 0x80u)
        return 0;
    /* Points at the start of the received packet; auto-increment then makes the order of reads
       matter: status, count, data. */
    smsc_write16(PTR, PTR_RECEIVE | PTR_AUTO_INCREMENT | PTR_READ);
    const uint16_t status = smsc_read16(DATA);
    const uint16_t count = smsc_read16(DATA) & 0x07FFu;
    unsigned length = count >= 6u ? count - 6u : 0u;
    /* The reverse of the sending rule: a count of 66 means 60 bytes, or 61 when the odd bit is
       set. */
    if (status & 0x1000u)
        ++length;
    /* The masked count can reach 2047, more than the buffer holds; the excess is dropped with the
       packet. */
    if (length > sizeof smsc_frame)
        length = sizeof smsc_frame;
    for (unsigned i = 0; i < length; ++i)
        smsc_frame[i] = smsc_read8(DATA);
    /* Needed after every frame taken, or the same one would stay at the head of the queue. */
    smsc_write8(MMU, MMU_REMOVE_RELEASE);
    return length;
}

uint16_t internet_checksum(const uint8_t* data, unsigned length)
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

void put16(uint8_t* at, uint16_t value)
{
    at[0] = (uint8_t)(value >> 8);
    at[1] = (uint8_t)value;
}

unsigned arp_packet(uint8_t* out, uint16_t op, const uint8_t* destination, const uint8_t* target_mac,
                    const uint8_t* sender_ip, const uint8_t* target_ip)
{
    /* Cleared before the arguments are copied, so none of them may point into out. */
    memset(out, 0, 60);
    memcpy(out, destination, 6);
    memcpy(out + 6, smsc_mac, 6);
    put16(out + 12, 0x0806u);
    put16(out + 14, 1);
    put16(out + 16, 0x0800u);
    out[18] = 6;
    out[19] = 4;
    put16(out + 20, op);
    memcpy(out + 22, smsc_mac, 6);
    memcpy(out + 28, sender_ip, 4);
    memcpy(out + 32, target_mac, 6);
    memcpy(out + 38, target_ip, 4);
    return 60;
}

void ipv4_header(uint8_t* ip, uint8_t protocol, uint16_t length, uint16_t id, const uint8_t* source,
                 const uint8_t* destination)
{
    memset(ip, 0, 20);
    ip[0] = 0x45;
    put16(ip + 2, length);
    put16(ip + 4, id);
    ip[8] = 64;
    ip[9] = protocol;
    memcpy(ip + 12, source, 4);
    memcpy(ip + 16, destination, 4);
    put16(ip + 10, internet_checksum(ip, 20));
}

void smsc_mask_receive(void)
{
    /* The interrupted code may be between selecting a bank and using it, so it must find its bank
       unchanged. */
    const uint16_t saved = smsc_read16(SMSC_BANK);
    smsc_bank(2);
    smsc_write8(SMSC_MSK, 0);
    smsc_write16(SMSC_BANK, saved);
}

void smsc_sleep_for_receive(volatile unsigned* taken)
{
    /* With interrupts off, the handler can't run between the test of *taken and the sleep, which
       would lose the wake-up. WFI still wakes for a pending interrupt; the brief enabling after it
       lets the handler run. */
    csr_clear(mstatus, MSTATUS_MIE);
    smsc_bank(2);
    smsc_write8(SMSC_MSK, SMSC_INT_RECEIVE);
    while (*taken == 0) {
        wait_for_interrupt();
        csr_set(mstatus, MSTATUS_MIE);
        csr_clear(mstatus, MSTATUS_MIE);
    }
    *taken = 0;
    csr_set(mstatus, MSTATUS_MIE);
}

uint64_t cycle_count(void)
{
    uint32_t high;
    uint32_t low;
    /* If the low half wraps between the reads, high might be 0 while low is already 5; the second
       high read gives 1, and the loop tries again. */
    do {
        high = csr_read(mcycleh);
        low = csr_read(mcycle);
    } while (high != csr_read(mcycleh));
    return ((uint64_t)high << 32) | low;
}
