/* 4 KiB writes through a side channel and through the core's own semihosting to /dev/null, timed
   with the host clock in rounds that take turns. */
#include <semihost.h>
#include <stdint.h>
#include <stdio.h>

#ifndef WRITES
#define WRITES 2000
#endif
#ifndef ROUNDS
#define ROUNDS 5
#endif

static char block[4096];

static unsigned long long timeWrites(int handle)
{
    uint64_t start = sys_semihost_elapsed();
    for (int i = 0; i < WRITES; ++i)
        sys_semihost_write(handle, block, sizeof block);
    return (unsigned long long)(sys_semihost_elapsed() - start);
}

int main(void)
{
    for (unsigned i = 0; i < sizeof block; ++i)
        block[i] = (char)i;
    int channel = sys_semihost_open(":plugin:bench", SH_OPEN_W);
    int null = sys_semihost_open("/dev/null", SH_OPEN_W);
    if (channel < 0x10000 || null < 0) {
        printf("open failed: %d %d\n", channel, null);
        return 1;
    }
    printf("writes %d ticks %lu\n", WRITES, (unsigned long)sys_semihost_tickfreq());
    for (int round = 0; round < ROUNDS; ++round) {
        unsigned long long side = timeWrites(channel);
        unsigned long long core = timeWrites(null);
        printf("round side %llu core %llu\n", side, core);
    }
    return 0;
}
