/* The memory card through the card interface at 0x40400000: commands, the start-up sequence and block
 * transfers. The card's data moves one FIFO word at a time. Built with CARD_WAIT_FOR_INTERRUPT, a
 * program sleeps in WFI until the interface's interrupt (controller source 54) says the FIFO has a
 * word or room for one; interrupts stay off in mstatus, so WFI only wakes and nothing traps. */
#pragma once

#include <stdint.h>

#ifdef CARD_WAIT_FOR_INTERRUPT
#include "board.h"
#endif

#define MCI_BASE 0x40400000u
#define MCI_ARGUMENT 0x008u
#define MCI_COMMAND 0x00Cu
#define MCI_RESPONSE0 0x014u
#define MCI_DATA_LENGTH 0x028u
#define MCI_DATA_CTRL 0x02Cu
#define MCI_STATUS 0x034u
#define MCI_CLEAR 0x038u
#define MCI_MASK0 0x03Cu
#define MCI_FIFO 0x080u

#define MCI_ENABLE 0x400u
#define MCI_SHORT (1u << 6)
#define MCI_LONG (3u << 6)
#define MCI_CMD_TIMEOUT (1u << 2)
#define MCI_TX_AVAILABLE (1u << 20)
#define MCI_RX_AVAILABLE (1u << 21)

#define CARD_IRQ_SOURCE 54u
#define CARD_RCA 0x12340000u
#define CARD_OUT_OF_RANGE 0x80000000u
#define CARD_BLOCK 512u

static inline uint32_t mci_read(uint32_t offset)
{
    return *(volatile uint32_t*)(MCI_BASE + offset);
}

static inline void mci_write(uint32_t offset, uint32_t value)
{
    *(volatile uint32_t*)(MCI_BASE + offset) = value;
}

/* Sends a command; returns its status bits before they are cleared. */
static inline uint32_t card_command(uint32_t index, uint32_t argument, uint32_t response)
{
    mci_write(MCI_ARGUMENT, argument);
    mci_write(MCI_COMMAND, index | response | MCI_ENABLE);
    const uint32_t status = mci_read(MCI_STATUS);
    mci_write(MCI_CLEAR, 0x5C4u);
    return status;
}

#ifdef CARD_WAIT_FOR_INTERRUPT
/* The WFIs that waited for the card, the claims that named it and any others. */
struct card_waits {
    unsigned sleeps;
    unsigned interrupts;
    unsigned strays;
};
static struct card_waits card_waits;
#endif

/* Until the status shows one of `bits`. */
static inline void card_wait(uint32_t bits)
{
#ifdef CARD_WAIT_FOR_INTERRUPT
    if (mci_read(MCI_STATUS) & bits)
        return;
    mci_write(MCI_MASK0, bits);
    while ((mci_read(MCI_STATUS) & bits) == 0) {
        wait_for_interrupt();
        ++card_waits.sleeps;
    }
    const unsigned source = irq_claim(0);
    mci_write(MCI_MASK0, 0);
    if (source == CARD_IRQ_SOURCE)
        ++card_waits.interrupts;
    else
        ++card_waits.strays;
    if (source != 0)
        irq_complete(0, source);
#else
    while ((mci_read(MCI_STATUS) & bits) == 0)
        ;
#endif
}

/* The start-up sequence. Returns the card's address unit (1 for byte addresses, 512 for sectors), or 0
 * when no card answers; the CSD's four words go to `csd` (word 0 holding bits 127:96). */
static inline uint32_t card_start(uint32_t csd[4], int* high_capacity)
{
#ifdef CARD_WAIT_FOR_INTERRUPT
    irq_set_priority(CARD_IRQ_SOURCE, 1);
    irq_enable(0, CARD_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    csr_clear(mstatus, MSTATUS_MIE);
    csr_set(mie, MIE_MEIE);
#endif
    card_command(0, 0, 0);
    *high_capacity = (card_command(8, 0x1AA, MCI_SHORT) & MCI_CMD_TIMEOUT) == 0;
    card_command(55, 0, MCI_SHORT);
    if (card_command(41, 0x40FF8000u, MCI_SHORT) & MCI_CMD_TIMEOUT)
        return 0;
    const uint32_t ocr = mci_read(MCI_RESPONSE0);
    card_command(2, 0, MCI_LONG);
    card_command(3, CARD_RCA, MCI_SHORT);
    card_command(9, CARD_RCA, MCI_LONG);
    for (uint32_t i = 0; i < 4; ++i)
        csd[i] = mci_read(MCI_RESPONSE0 + 4 * i);
    card_command(7, CARD_RCA, MCI_SHORT);
    card_command(16, CARD_BLOCK, MCI_SHORT);
    return (ocr & 0x40000000u) ? 1u : CARD_BLOCK;
}

/* The card's capacity in blocks as its CSD describes it: the high-capacity layout for a card that
 * answered command 8. */
static inline uint32_t card_csd_blocks(const uint32_t csd[4], int high_capacity)
{
    if (high_capacity) {
        const uint32_t size = ((csd[1] & 0x3Fu) << 16) | (csd[2] >> 16);
        return (size + 1) * 1024u;
    }
    const uint32_t read_bl_len = (csd[1] >> 16) & 0xFu;
    const uint32_t size = ((csd[1] & 0x3FFu) << 2) | (csd[2] >> 30);
    const uint32_t multiplier = (csd[2] >> 15) & 7u;
    return ((size + 1) << (multiplier + 2)) << (read_bl_len - 9);
}

/* The card's status (command 13). */
static inline uint32_t card_status(void)
{
    card_command(13, CARD_RCA, MCI_SHORT);
    return mci_read(MCI_RESPONSE0);
}

/* Reads `count` blocks from `block` with command 17 (one) or 23 and 18; each FIFO word goes to
 * `take`. Returns the response word of the read command. */
static inline uint32_t card_read(uint32_t unit, uint32_t block, uint32_t count, void (*take)(uint32_t word))
{
    if (count > 1)
        card_command(23, count, MCI_SHORT);
    mci_write(MCI_DATA_LENGTH, count * CARD_BLOCK);
    mci_write(MCI_DATA_CTRL, 3);
    card_command(count > 1 ? 18 : 17, block * unit, MCI_SHORT);
    const uint32_t response = mci_read(MCI_RESPONSE0);
    if (response & CARD_OUT_OF_RANGE)
        return response;
    for (uint32_t word = 0; word < count * (CARD_BLOCK / 4); ++word) {
        card_wait(MCI_RX_AVAILABLE);
        take(mci_read(MCI_FIFO));
    }
    return response;
}

/* Writes `count` blocks from `block` with command 24 (one) or 23 and 25; each FIFO word comes from
 * `give`. Returns 0, or the command's status bits when it timed out (a write-protected card). */
static inline uint32_t card_write(uint32_t unit, uint32_t block, uint32_t count, uint32_t (*give)(uint32_t index))
{
    if (count > 1)
        card_command(23, count, MCI_SHORT);
    mci_write(MCI_DATA_LENGTH, count * CARD_BLOCK);
    mci_write(MCI_DATA_CTRL, 1);
    const uint32_t status = card_command(count > 1 ? 25 : 24, block * unit, MCI_SHORT);
    if (status & MCI_CMD_TIMEOUT)
        return status;
    for (uint32_t word = 0; word < count * (CARD_BLOCK / 4); ++word) {
        card_wait(MCI_TX_AVAILABLE);
        mci_write(MCI_FIFO, give(word));
    }
    return 0;
}
