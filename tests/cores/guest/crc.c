/* CRC-32 of a generated buffer, a sorted array and 64-bit division, printed line by line. The same
 * source builds for the host; both builds print the same lines. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BUFFER_SIZE 8192
#define ARRAY_SIZE 600

/* Kept out of reach of the optimiser: every result is computed when the program runs. */
static volatile uint32_t seed = 0x12345678u;

/* Must start nonzero: the shifts and XORs in next_random map 0 to 0. All three tests draw from
   this one sequence, so an added or dropped draw changes every later result. */
static uint32_t state;

static uint32_t next_random(void)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

static uint32_t crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        /* Bits leave at the low end, so the polynomial is in reflected form. 0 - (crc & 1) is all
           ones when the outgoing bit is 1 and zero otherwise, which applies the XOR without a
           branch. */
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static int compare(const void* a, const void* b)
{
    const int32_t x = *(const int32_t*)a;
    const int32_t y = *(const int32_t*)b;
    /* Yields 1, 0 or -1; a plain x - y could overflow for operands far apart. */
    return (x > y) - (x < y);
}

static uint8_t buffer[BUFFER_SIZE];
static int32_t values[ARRAY_SIZE];

int main(void)
{
    state = seed;

    const char* check = "123456789";
    printf("crc32 check %08" PRIx32 "\n", crc32((const uint8_t*)check, strlen(check)));
    for (size_t i = 0; i < BUFFER_SIZE; ++i)
        buffer[i] = (uint8_t)(next_random() >> 24);
    printf("crc32 buffer %08" PRIx32 "\n", crc32(buffer, BUFFER_SIZE));

    /* The cast binds before the shift, so the sign is kept and values span -2^23 to 2^23 - 1. */
    for (size_t i = 0; i < ARRAY_SIZE; ++i)
        values[i] = (int32_t)next_random() >> 8;
    qsort(values, ARRAY_SIZE, sizeof values[0], compare);
    int sorted = 1;
    uint32_t weighted = 0;
    for (size_t i = 0; i < ARRAY_SIZE; ++i) {
        if (i > 0 && values[i - 1] > values[i])
            sorted = 0;
        /* The position factor makes the sum depend on order, and unsigned arithmetic lets it wrap
           modulo 2^32. */
        weighted += (uint32_t)values[i] * (uint32_t)(i + 1);
    }
    printf("qsort %s first %" PRId32 " middle %" PRId32 " last %" PRId32 " weighted %08" PRIx32 "\n",
           sorted ? "sorted" : "UNSORTED", values[0], values[ARRAY_SIZE / 2], values[ARRAY_SIZE - 1], weighted);

    uint64_t accumulator = 0;
    for (int i = 0; i < 16; ++i) {
        const uint64_t dividend = ((uint64_t)next_random() << 32) | next_random();
        /* The OR with 1 rules out division by zero. The upper part shrinks by two bits a round:
           the divisor has up to 48 bits at i = 0 and fits in 32 from i = 8. */
        const uint64_t divisor = ((uint64_t)(next_random() >> (i * 2)) << 16) | (next_random() | 1u);
        const int64_t sdividend = (int64_t)dividend;
        /* Below 2^48, the divisor converts and negates without overflow; odd rounds use a negative
           one. */
        const int64_t sdivisor = (i & 1) ? -(int64_t)divisor : (int64_t)divisor;
        const uint64_t quotient = dividend / divisor;
        const uint64_t remainder = dividend % divisor;
        const int64_t squotient = sdividend / sdivisor;
        const int64_t sremainder = sdividend % sdivisor;
        if (i < 4)
            printf("div64 %016" PRIx64 " / %" PRIx64 " = %" PRIu64 " r %" PRIu64 "; signed %" PRId64 " r %" PRId64 "\n",
                   dividend, divisor, quotient, remainder, squotient, sremainder);
        /* All 16 rounds count here, though only four are printed. */
        accumulator = accumulator * 31 + quotient + remainder + (uint64_t)squotient + (uint64_t)sremainder;
    }
    printf("div64 accumulated %016" PRIx64 "\n", accumulator);
    printf("crc done\n");
    return 0;
}
