/* The memory card through the card interface: the start-up sequence, a 64-block read whose CRC-32 is
 * printed, an 8-block write of a known pattern at block 100, then single-block reads from the last
 * block the CSD describes on until the card answers OUT_OF_RANGE. Exit status 1: no card; 2: the write
 * was refused. */
#include "card.h"

#include <inttypes.h>
#include <stdio.h>

#define READ_BLOCKS 64u
#define WRITE_BLOCKS 8u
#define WRITE_START 100u
/* Blocks tried past the CSD's capacity. */
#define PROBE_LIMIT 16u

static uint32_t crc = 0xFFFFFFFFu;

static void crc32_update(uint32_t word)
{
    for (int byte = 0; byte < 4; ++byte) {
        crc ^= (word >> (8 * byte)) & 0xFFu;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
}

static uint32_t pattern(uint32_t index)
{
    return 0xA5000000u | ((index / 128u) << 16) | (index % 128u);
}

static void discard(uint32_t word)
{
    (void)word;
}

int main(void)
{
    uint32_t csd[4];
    int high_capacity;
    const uint32_t unit = card_start(csd, &high_capacity);
    printf("card: %s capacity\n", high_capacity ? "high" : "standard");
    if (unit == 0) {
        printf("card: no card\n");
        return 1;
    }
    printf("card: csd %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n", csd[0], csd[1], csd[2], csd[3]);

    card_read(unit, 0, READ_BLOCKS, crc32_update);
    printf("card: read crc %08" PRIx32 "\n", ~crc);

    if (card_write(unit, WRITE_START, WRITE_BLOCKS, pattern) != 0) {
        printf("card: write refused, status %08" PRIx32 "\n", card_status());
        return 2;
    }
    printf("card: wrote %u blocks, state %" PRIu32 "\n", WRITE_BLOCKS, (card_status() >> 9) & 0xFu);

    const uint32_t blocks = card_csd_blocks(csd, high_capacity);
    uint32_t refused = 0;
    for (uint32_t block = blocks - 1; block < blocks + PROBE_LIMIT; ++block)
        if (card_read(unit, block, 1, discard) & CARD_OUT_OF_RANGE) {
            refused = block;
            break;
        }
    printf("card: %" PRIu32 " blocks, out of range from block %" PRIu32 ", state %" PRIu32 "\n", blocks, refused,
           (card_status() >> 9) & 0xFu);
#ifdef CARD_WAIT_FOR_INTERRUPT
    printf("card: %u sleeps, %u interrupts, %u strays\n", card_waits.sleeps, card_waits.interrupts, card_waits.strays);
#endif
    return 0;
}
