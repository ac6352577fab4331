/* Prints one line on UART0 at every start, then "frame" every 100 ms of simulated time, sleeping in WFI
 * between the generic timer's interrupts: after a power-on reset the first line comes again. Built with
 * BANNER_SECONDS it ends after that many seconds with a line of the frames counted and status 0; built
 * with BANNER_BUSY it spins between the frames instead of sleeping. */
#include "board.h"

#include <stdio.h>

/* The generic timer counts at 100 MHz. */
#define FRAME_COUNTS 10000000u

static volatile unsigned frames;

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_EXTERNAL))
        trap_unexpected(mcause, mepc);
    const unsigned source = irq_claim(0);
    if (source == TIMER_IRQ_SOURCE) {
        ++frames;
        timer_arm(FRAME_COUNTS);
    }
    if (source != 0)
        irq_complete(0, source);
}

int main(void)
{
    uart_init();
    uart_puts("Board up\n");
    uart_flush();
    timer_interrupt_to_hart0();
    timer_arm(FRAME_COUNTS);
    unsigned shown = 0;
    for (;;) {
        /* Interrupts stay off between the check and the WFI, so no frame is missed. */
        csr_clear(mstatus, MSTATUS_MIE);
#ifndef BANNER_BUSY
        if (shown == frames)
            wait_for_interrupt();
#endif
        csr_set(mstatus, MSTATUS_MIE);
        for (; shown != frames; ++shown)
            uart_puts("frame\n");
#ifdef BANNER_SECONDS
        if (shown >= BANNER_SECONDS * 10u)
            break;
#endif
    }
    timer_stop();
    printf("banner: %u frames\n", shown);
    return 0;
}
