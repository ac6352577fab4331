/* A FAT file system on the memory card: prints the boot sector's fields, finds HELLO.TXT in the root
 * directory, prints its first line and overwrites its bytes in place with a text of the same length
 * (the rest of its data sector kept). Exit status 1: no card; 2: no file; 3: the file's length is not
 * the new text's; 4: the write was refused. */
#include "card.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

/* 42 characters without the terminating zero; the file on the card must have exactly this size. */
#define NEW_TEXT "Written back by the program on the board.\n"

/* The one sector buffer, shared by reads, field() and the write: each read_sector() replaces what
   the previous one left. */
static uint8_t sector[CARD_BLOCK];
static uint32_t cursor;

/* Called by card_read once per FIFO word; 128 calls fill the sector exactly. */
static void take(uint32_t word)
{
    memcpy(sector + cursor, &word, 4);
    cursor += 4;
}

/* The counterpart for card_write, which passes the word's index itself, so `cursor` plays no part
   in writing. */
static uint32_t give(uint32_t index)
{
    uint32_t word;
    memcpy(&word, sector + 4 * index, 4);
    return word;
}

static void read_sector(uint32_t unit, uint32_t number)
{
    /* Without this restart, the second read would store past the end of `sector`. */
    cursor = 0;
    card_read(unit, number, 1, take);
}

/* Little-endian value put together from bytes, since fields may sit at odd offsets: bytes 00 02 at
   0x0B give 512. */
static uint32_t field(uint32_t offset, uint32_t bytes)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        value |= (uint32_t)sector[offset + i] << (8 * i);
    return value;
}

int main(void)
{
    uint32_t csd[4];
    int high_capacity;
    const uint32_t unit = card_start(csd, &high_capacity);
    if (unit == 0) {
        printf("fat: no card\n");
        return 1;
    }

    read_sector(unit, 0);
    const uint32_t bytes_per_sector = field(0x0B, 2);
    const uint32_t sectors_per_cluster = field(0x0D, 1);
    const uint32_t reserved = field(0x0E, 2);
    const uint32_t fats = field(0x10, 1);
    const uint32_t root_entries = field(0x11, 2);
    const uint32_t sectors_per_fat = field(0x16, 2);
    /* A zero 16-bit sector count means that the count is in the 32-bit field instead. */
    const uint32_t total = field(0x13, 2) != 0 ? field(0x13, 2) : field(0x20, 4);
    printf("fat: %" PRIu32 " bytes per sector, %" PRIu32 " per cluster, %" PRIu32 " reserved, %" PRIu32
           " tables of %" PRIu32 ", %" PRIu32 " root entries, %" PRIu32 " sectors, signature %04" PRIx32 "\n",
           bytes_per_sector, sectors_per_cluster, reserved, fats, sectors_per_fat, root_entries, total,
           field(0x1FE, 2));
    /* These fields are padded and have no terminating zero; the precisions stop the printing at
       their ends. */
    printf("fat: label '%.11s', type '%.8s'\n", (const char*)sector + 0x2B, (const char*)sector + 0x36);
    /* The buffer and the sector arithmetic below count in 512-byte blocks, so other sizes stop
       here. */
    if (bytes_per_sector != CARD_BLOCK) {
        printf("fat: sectors of %" PRIu32 " bytes are not handled\n", bytes_per_sector);
        return 2;
    }

    const uint32_t root = reserved + fats * sectors_per_fat;
    /* Rounded up to whole sectors: 512 entries take 32, and 100 entries (3200 bytes) take 7. */
    const uint32_t root_sectors = (root_entries * 32u + CARD_BLOCK - 1) / CARD_BLOCK;
    uint32_t cluster = 0;
    uint32_t size = 0;
    /* The inner break leaves only the current sector; the non-zero `cluster` is what ends this
       loop. */
    for (uint32_t n = 0; n < root_sectors && cluster == 0; ++n) {
        read_sector(unit, root + n);
        for (uint32_t entry = 0; entry < CARD_BLOCK; entry += 32)
            if (memcmp(sector + entry, "HELLO   TXT", 11) == 0) {
                cluster = field(entry + 0x1A, 2);
                size = field(entry + 0x1C, 4);
                break;
            }
    }
    /* Data clusters are numbered from 2. The 0 left by a failed search ends here too, before the
       subtraction below could wrap. */
    if (cluster < 2) {
        printf("fat: no HELLO.TXT\n");
        return 2;
    }
    /* With the root at 65, 32 root sectors and 4 sectors per cluster, cluster 3 starts at 65 + 32
       + 4 = 101. */
    const uint32_t data = root + root_sectors + (cluster - 2) * sectors_per_cluster;
    /* Replaces the directory sector in the buffer; the write below sends all 512 bytes, so the
       file's own sector must be there first. */
    read_sector(unit, data);
    uint32_t line = 0;
    while (line < size && line < CARD_BLOCK && sector[line] != '\n')
        ++line;
    printf("fat: HELLO.TXT at cluster %" PRIu32 ", sector %" PRIu32 ", %" PRIu32 " bytes: %.*s\n", cluster, data, size,
           (int)line, (const char*)sector);

    /* An equal length means that the directory entry and the tables need no change, and it bounds
       the copy below. */
    if (size != sizeof NEW_TEXT - 1) {
        printf("fat: HELLO.TXT is not %u bytes long\n", (unsigned)(sizeof NEW_TEXT - 1));
        return 3;
    }
    memcpy(sector, NEW_TEXT, size);
    if (card_write(unit, data, 1, give) != 0) {
        printf("fat: write refused, status %08" PRIx32 "\n", card_status());
        return 4;
    }
    printf("fat: wrote HELLO.TXT, state %" PRIu32 "\n", (card_status() >> 9) & 0xFu);
    return 0;
}
