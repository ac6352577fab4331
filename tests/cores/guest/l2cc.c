/* The level-2 cache controller as a core sees it at 0x1C010000: its identification, the load access
 * fault of a byte read, the store access fault of a configuration write while the cache is enabled
 * (the value stays), maintenance by way and the interrupt status. With the cache enabled it runs the
 * CRC program (crc.c, built alongside with its main named crc_main), whose lines the host build
 * prints too. */
#undef main

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

#include "board.h"

int crc_main(void);

#define L2CC_BASE 0x1C010000u
#define CACHE_ID 0x000u
#define CACHE_TYPE 0x004u
#define CTRL 0x100u
#define AUX_CTRL 0x104u
#define INTERRUPT_MASK 0x214u
#define MASKED_STATUS 0x218u
#define RAW_STATUS 0x21Cu
#define INTERRUPT_CLEAR 0x220u
#define INVALIDATE_BY_PA 0x770u
#define CLEAN_BY_WAY 0x7BCu
#define CLEAN_INVAL_BY_WAY 0x7FCu
#define DATA_LOCKDOWN3 0x918u

#define LOAD_ACCESS_FAULT 5u
#define STORE_ACCESS_FAULT 7u

static volatile uint32_t load_faults;
static volatile uint32_t store_faults;

static inline uint32_t l2cc_read(uint32_t offset)
{
    return *(volatile uint32_t*)(L2CC_BASE + offset);
}

static inline void l2cc_write(uint32_t offset, uint32_t value)
{
    *(volatile uint32_t*)(L2CC_BASE + offset) = value;
}

/* Access faults are counted and the faulting instruction (2 or 4 bytes) skipped. */
void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause == LOAD_ACCESS_FAULT)
        ++load_faults;
    else if (mcause == STORE_ACCESS_FAULT)
        ++store_faults;
    else
        trap_unexpected(mcause, mepc);
    const uint16_t low = *(const volatile uint16_t*)mepc;
    csr_write(mepc, mepc + ((low & 3u) == 3u ? 4u : 2u));
}

int main(void)
{
    trap_install();
    printf("l2cc: id %08" PRIx32 " type %08" PRIx32 " aux %08" PRIx32 "\n", l2cc_read(CACHE_ID),
           l2cc_read(CACHE_TYPE), l2cc_read(AUX_CTRL));

    (void)*(volatile uint8_t*)(L2CC_BASE + CTRL);
    printf("l2cc: byte read, load faults %" PRIu32 "\n", load_faults);

    l2cc_write(CTRL, 1);
    l2cc_write(AUX_CTRL, 0);
    printf("l2cc: enabled %" PRIu32 ", store faults %" PRIu32 ", aux %08" PRIx32 "\n", l2cc_read(CTRL),
           store_faults, l2cc_read(AUX_CTRL));

    l2cc_write(DATA_LOCKDOWN3, 0x123455u);
    l2cc_write(INVALIDATE_BY_PA, 0x8000001Fu);
    printf("l2cc: lockdown %08" PRIx32 ", invalidate by address %08" PRIx32 "\n", l2cc_read(DATA_LOCKDOWN3),
           l2cc_read(INVALIDATE_BY_PA));

    const int crc_status = crc_main();

    l2cc_write(CLEAN_BY_WAY, 0xFFu);
    l2cc_write(CLEAN_INVAL_BY_WAY, 0xFFu);
    printf("l2cc: clean and invalidate by way %08" PRIx32 " %08" PRIx32 "\n", l2cc_read(CLEAN_BY_WAY),
           l2cc_read(CLEAN_INVAL_BY_WAY));

    l2cc_write(INTERRUPT_MASK, 0xFFFFFFFFu);
    l2cc_write(INTERRUPT_CLEAR, 0x1FFu);
    printf("l2cc: interrupt mask %08" PRIx32 ", raw %08" PRIx32 ", masked %08" PRIx32 "\n", l2cc_read(INTERRUPT_MASK),
           l2cc_read(RAW_STATUS), l2cc_read(MASKED_STATUS));

    l2cc_write(CTRL, 0);
    l2cc_write(AUX_CTRL, 0x02030000u);
    printf("l2cc: disabled %" PRIu32 ", aux %08" PRIx32 ", type %08" PRIx32 ", faults %" PRIu32 " %" PRIu32 "\n",
           l2cc_read(CTRL), l2cc_read(AUX_CTRL), l2cc_read(CACHE_TYPE), load_faults, store_faults);
    return crc_status;
}
