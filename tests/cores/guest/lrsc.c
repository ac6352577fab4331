/* Two harts increment one counter 10000 times each with LR/SC: the counter ends at 20000. */
#include "board.h"

#include <stdio.h>

#define INCREMENTS 10000u

uint8_t hart1_stack[HART1_STACK_SIZE] __attribute__((aligned(16)));

static volatile uint32_t counter;
static volatile uint32_t hart1_done;

static void increment(volatile uint32_t* target)
{
    uint32_t value;
    uint32_t failed;
    __asm__ volatile("1: lr.w %0, (%2)\n"
                     "   addi %0, %0, 1\n"
                     "   sc.w %1, %0, (%2)\n"
                     "   bnez %1, 1b\n"
                     : "=&r"(value), "=&r"(failed)
                     : "r"(target)
                     : "memory");
}

void hart1_main(void)
{
    msip_write(1, 0);
    for (uint32_t i = 0; i < INCREMENTS; ++i)
        increment(&counter);
    /* A release store: a fence and an AMO swap. */
    __atomic_store_n(&hart1_done, 1u, __ATOMIC_RELEASE);
}

int main(void)
{
    printf("lrsc: hart %lu wakes hart 1\n", (unsigned long)hart_id());
    msip_write(1, 1);
    for (uint32_t i = 0; i < INCREMENTS; ++i)
        increment(&counter);
    while (__atomic_load_n(&hart1_done, __ATOMIC_ACQUIRE) == 0)
        ;
    const uint32_t total = counter;
    printf("lrsc: counter %lu\n", (unsigned long)total);
    return total == 2 * INCREMENTS ? 0 : 1;
}
