/* The generic timer interrupts periodically through the private controller. The handler claims,
 * counts, re-arms and completes; main sleeps in WFI between ticks. Exit status 0 when every wake-up
 * came from a tick and the ticks came on time. */
#include "board.h"

#include <stdio.h>

#define TICKS 10u
/* Counter ticks between interrupts. */
#define INTERVAL 20000u
/* Counter ticks a tick may take beyond INTERVAL (a quantum is 10000). */
#define LATE_LIMIT 200u

static volatile unsigned ticks;
static volatile unsigned strays;

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_EXTERNAL))
        trap_unexpected(mcause, mepc);
    const unsigned source = irq_claim(0);
    if (source == TIMER_IRQ_SOURCE) {
        ++ticks;
        if (ticks < TICKS)
            timer_arm(INTERVAL);
        else
            timer_stop();
    } else {
        ++strays;
    }
    if (source != 0)
        irq_complete(0, source);
}

int main(void)
{
    uart_init();
    timer_interrupt_to_hart0();
    const uint64_t start = timer_count();
    timer_arm(INTERVAL);

    /* Interrupts stay off between the check and the WFI, so no tick is missed: WFI wakes on the
     * pending interrupt and it is taken once they are on again. */
    unsigned wakeups = 0;
    for (;;) {
        csr_clear(mstatus, MSTATUS_MIE);
        if (ticks >= TICKS)
            break;
        wait_for_interrupt();
        csr_set(mstatus, MSTATUS_MIE);
        ++wakeups;
    }
    const uint64_t elapsed = timer_count() - start;

    uart_puts("timer: 10 ticks\n");
    uart_flush();
    printf("timer: %u ticks, %u wakeups, %u strays\n", ticks, wakeups, strays);
    /* Each tick is re-armed from the handler a few instructions after it fired, and may come up to
     * the minimum synchronisation latency late. */
    const int enough = elapsed >= (uint64_t)TICKS * INTERVAL;
    const int late = elapsed > (uint64_t)TICKS * (INTERVAL + LATE_LIMIT);
    printf("timer: counter advanced %s\n", enough ? "enough" : "TOO LITTLE");
    printf("timer: counter advanced %s\n", late ? "TOO MUCH" : "in time");
    return wakeups == ticks && strays == 0 && enough && !late ? 0 : 1;
}
