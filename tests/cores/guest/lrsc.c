/* Two harts increment one counter 10000 times each with LR/SC: the counter ends at 20000. Each hart
 * counts the store-conditionals that failed because the other hart took the reservation. */
#include "board.h"

#include <stdio.h>

#define INCREMENTS 10000u

uint8_t hart1_stack[HART1_STACK_SIZE] __attribute__((aligned(16)));

static volatile uint32_t counter;
static volatile uint32_t hart1_started;
static volatile uint32_t hart1_done;
static volatile uint32_t hart1_retries;

/* One increment; the number of store-conditionals that failed on the way. `delay` turns of an empty
 * loop between the load-reserved and the store-conditional give the two harts loops of different lengths,
 * so that one hart's store lands inside the other's reservation again and again. */
static uint32_t increment(volatile uint32_t* target, uint32_t delay)
{
    uint32_t value;
    uint32_t failed;
    uint32_t turns;
    uint32_t retries = 0;
    __asm__ volatile("1: lr.w %0, (%4)\n"
                     "   mv %3, %5\n"
                     "3: beqz %3, 4f\n"
                     "   addi %3, %3, -1\n"
                     "   j 3b\n"
                     "4: addi %0, %0, 1\n"
                     "   sc.w %1, %0, (%4)\n"
                     "   beqz %1, 2f\n"
                     "   addi %2, %2, 1\n"
                     "   j 1b\n"
                     "2:\n"
                     : "=&r"(value), "=&r"(failed), "+r"(retries), "=&r"(turns)
                     : "r"(target), "r"(delay)
                     : "memory");
    return retries;
}

void hart1_main(void)
{
    msip_write(1, 0);
    __atomic_store_n(&hart1_started, 1u, __ATOMIC_RELEASE);
    uint32_t retries = 0;
    for (uint32_t i = 0; i < INCREMENTS; ++i)
        retries += increment(&counter, 7);
    hart1_retries = retries;
    /* A release store: a fence and an AMO swap. */
    __atomic_store_n(&hart1_done, 1u, __ATOMIC_RELEASE);
}

int main(void)
{
    printf("lrsc: hart %lu wakes hart 1\n", (unsigned long)hart_id());
    msip_write(1, 1);
    /* Both harts increment at the same time. */
    while (__atomic_load_n(&hart1_started, __ATOMIC_ACQUIRE) == 0)
        ;
    uint32_t retries = 0;
    for (uint32_t i = 0; i < INCREMENTS; ++i)
        retries += increment(&counter, 0);
    while (__atomic_load_n(&hart1_done, __ATOMIC_ACQUIRE) == 0)
        ;
    const uint32_t total = counter;
    printf("lrsc: retries %lu %lu\n", (unsigned long)retries, (unsigned long)hart1_retries);
    printf("lrsc: counter %lu\n", (unsigned long)total);
    return total == 2 * INCREMENTS ? 0 : 1;
}
