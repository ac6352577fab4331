/* An RTOS's idle loop: a 1 ms tick from the generic timer through the interrupt controller, asleep in
 * WFI between ticks, a little work on each. After TICKS ticks (3000: 3 s of guest time) it prints
 *   idle_tick: ticks <n> sum <checksum of the work>
 * and exits. */
#include "board.h"

#include <stdint.h>
#include <stdio.h>

#ifndef TICKS
#define TICKS 3000u
#endif
#define TICK_COUNTS 100000u /* 1 ms of the 100 MHz system counter */

static volatile unsigned ticks;

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_EXTERNAL))
        trap_unexpected(mcause, mepc);
    const unsigned source = irq_claim(0);
    if (source == TIMER_IRQ_SOURCE) {
        timer_arm(TICK_COUNTS);
        ++ticks;
    }
    irq_complete(0, source);
}

int main(void)
{
    timer_interrupt_to_hart0();
    timer_arm(TICK_COUNTS);
    csr_set(mstatus, MSTATUS_MIE);
    unsigned seen = 0;
    uint32_t sum = 0;
    while (seen < TICKS) {
        irq_wait_count(&ticks, seen + 1, 1);
        seen = ticks;
        /* The scheduler's round on each tick. */
        for (volatile unsigned i = 0; i < 200u; ++i)
            sum = sum * 31u + i + seen;
    }
    printf("idle_tick: ticks %u sum %lu\n", seen, (unsigned long)sum);
    return 0;
}
