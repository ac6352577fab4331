// Runs the CPI-mix kernel a number of times the compiler cannot see and prints the cycles it took.
#include <stdint.h>
#include <stdio.h>

#ifndef CPIMIX_LOOPS
#define CPIMIX_LOOPS 1000
#endif

uint32_t cpimix_kernel(unsigned loops, uint32_t* scratch);

static volatile unsigned loops = CPIMIX_LOOPS;
static uint32_t scratch[4] __attribute__((aligned(16))) = {3, 5, 7, 9};

int main(void)
{
    const unsigned n = loops;
    const uint32_t cycles = cpimix_kernel(n, scratch);
    printf("cpimix loops=%u cycles=%lu\n", n, (unsigned long)cycles);
    return 0;
}
