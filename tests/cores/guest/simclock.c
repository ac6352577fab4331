/* The C library's clock() through semihosting counts simulated time: over 0.1 s of the system counter
 * (100 MHz), spent spinning and then asleep in WFI. One line per span:
 *   simclock: <spin|wfi> counter <counts> clock <clock ticks> per second <CLOCKS_PER_SEC> */
#include "board.h"

#include <stdio.h>
#include <time.h>

#define SPAN 10000000u /* counts: 0.1 s */

static volatile unsigned fired;

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_EXTERNAL))
        trap_unexpected(mcause, mepc);
    const unsigned source = irq_claim(0);
    timer_stop();
    ++fired;
    irq_complete(0, source);
}

static void span(int sleep)
{
    const clock_t k0 = clock();
    const uint64_t c0 = timer_count();
    if (sleep) {
        fired = 0;
        timer_arm(SPAN);
        irq_wait_count(&fired, 1, 1);
    } else {
        while (timer_count() - c0 < SPAN) {
        }
    }
    const uint64_t c1 = timer_count();
    const clock_t k1 = clock();
    printf("simclock: %s counter %lu clock %ld per second %ld\n", sleep ? "wfi" : "spin", (unsigned long)(c1 - c0),
           (long)(k1 - k0), (long)CLOCKS_PER_SEC);
}

int main(void)
{
    trap_install();
    timer_open();
    timer_stop();
    irq_set_priority(TIMER_IRQ_SOURCE, 1);
    irq_enable(0, TIMER_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    csr_set(mie, MIE_MEIE);
    span(0);
    span(1);
    return 0;
}
