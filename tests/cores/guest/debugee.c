/* A program for debuggers: adds i to counter and calls checkpoint(i) for i from 1 to limit, fills the
 * scratch buffer, and prints what it did through semihosting. It waits until a debugger clears hold,
 * so that the debugger may change limit first. */
#include <stdio.h>

volatile unsigned int hold = 1;
volatile unsigned int limit = 5;
volatile unsigned long long counter = 0;
volatile unsigned char scratch[64];

/* A place to stop at once per round. */
void __attribute__((noinline)) checkpoint(unsigned int i)
{
    __asm__ volatile("" : : "r"(i) : "memory");
}

int main(void)
{
    printf("debugee start limit=%u\n", limit);
    while (hold != 0) {
    }
    for (unsigned int i = 1; i <= limit; ++i) {
        counter += i;
        checkpoint(i);
    }
    for (unsigned int i = 0; i < sizeof scratch; ++i)
        scratch[i] = (unsigned char)(scratch[i] + i);
    printf("debugee counter=%llu limit=%u\n", counter, limit);
    return 0;
}
