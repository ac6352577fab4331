// Runs the class-mix kernel a number of times the compiler cannot see, then says how many.
#include <stdint.h>
#include <stdio.h>

#ifndef CLASSMIX_LOOPS
#define CLASSMIX_LOOPS 1000
#endif

void classmix_kernel(unsigned loops, uint32_t* scratch);

static volatile unsigned loops = CLASSMIX_LOOPS;
static uint32_t scratch[4] __attribute__((aligned(16))) = {3, 5, 7, 9};

int main(void)
{
    const unsigned n = loops;
    classmix_kernel(n, scratch);
    printf("classmix loops=%u\n", n);
    return 0;
}
