/* 64 MiB of zeroed data and a table of initialised data, for the loader: the test dumps both as loaded,
 * before the start code runs (clearing 64 MiB one byte at a time would take it minutes). */
#include <stdint.h>
#include <stdio.h>

#define BIG_SIZE (64u << 20)

volatile uint8_t big[BIG_SIZE];
uint32_t table[16] = {0x600DDA7A, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 0xFFFFFFFF};

int main(void)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i < 16; ++i)
        sum += table[i];
    printf("bigbss: table sum %#lx, last byte %u\n", (unsigned long)sum, big[BIG_SIZE - 1]);
    return 0;
}
