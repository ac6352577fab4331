/* Asleep in WFI for ever with generic timer frame 0's interrupt routed to hart 0 and the frame left
 * disabled, so that nothing of its own is scheduled: only a debugger that writes the frame (its
 * CNTP_TVAL, then CNTP_CTL's enable) raises the interrupt. The handler stops the frame and counts.
 * Printed through semihosting, once the frame is open to such writes and each interrupt taken:
 *   timer_written: waiting
 *   timer_written: interrupt <n> */
#include "board.h"

#include <stdio.h>

static volatile unsigned taken;

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_EXTERNAL))
        trap_unexpected(mcause, mepc);
    const unsigned source = irq_claim(0);
    if (source == TIMER_IRQ_SOURCE) {
        timer_stop();
        ++taken;
    }
    irq_complete(0, source);
}

int main(void)
{
    timer_interrupt_to_hart0();
    csr_set(mstatus, MSTATUS_MIE);
    printf("timer_written: waiting\n");
    fflush(stdout);
    for (unsigned seen = 0;;) {
        irq_wait_count(&taken, seen + 1, 1);
        seen = taken;
        printf("timer_written: interrupt %u\n", seen);
        fflush(stdout);
    }
}
