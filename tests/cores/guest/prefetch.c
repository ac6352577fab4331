// The straight block called once, then a walk in 64-byte steps through 16 KiB; each step also reads
// and writes two hot words, so the data prefetcher sees few enough misses to issue.
#include <stdint.h>
#include <stdio.h>

#define WALK_BYTES (16 * 1024)
#define STRIDE_WORDS (64 / 4)

unsigned prefetch_block(unsigned value);

static volatile uint32_t walk[WALK_BYTES / 4] __attribute__((aligned(64)));
static volatile uint32_t hot[2];

int main(void)
{
    const unsigned value = prefetch_block(0);
    for (unsigned i = 0; i < WALK_BYTES / 4; i += STRIDE_WORDS) {
        hot[0] = hot[0] + walk[i];
        hot[1] = hot[1] + 1;
    }
    printf("prefetch block=%u steps=%u\n", value, (unsigned)hot[1]);
    return 0;
}
