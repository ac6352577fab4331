/* A tight loop for instruction-rate measurements: two instructions per iteration, then exit. The
 * iteration count is a variable in memory so that a run can change it before starting. Built with
 * SPIN_UART_ENABLED, it first enables UART0 without programming a baud divisor. */
#include <stdint.h>

#ifndef SPIN_ITERATIONS
#define SPIN_ITERATIONS 100000000u
#endif

volatile uint32_t spin_iterations = SPIN_ITERATIONS;

int main(void)
{
#ifdef SPIN_UART_ENABLED
    /* UARTCR: enable, transmit and receive; IBRD stays 0. */
    *(volatile uint32_t*)0x1A200030u = 0x301u;
#endif
    uint32_t n = spin_iterations;
    __asm__ volatile("1: addi %0, %0, -1\n"
                     "   bnez %0, 1b\n"
                     : "+r"(n));
    return 0;
}
