/* Prints a numbered line through UART0 every few hundred thousand instructions, for ever: output
 * that shows from outside whether the simulation goes on. With TICKER_SEMIHOSTING the lines go out
 * through semihosting instead, as a debugger's application output. */
#include "board.h"

#ifdef TICKER_SEMIHOSTING
#include <stdio.h>
#else
static void put_number(uint32_t n)
{
    char digits[10];
    unsigned count = 0;
    do {
        digits[count++] = (char)('0' + n % 10u);
        n /= 10u;
    } while (n != 0);
    while (count != 0)
        uart_putc(digits[--count]);
}
#endif

int main(void)
{
#ifndef TICKER_SEMIHOSTING
    uart_init();
#endif
    for (uint32_t line = 0;; ++line) {
#ifdef TICKER_SEMIHOSTING
        printf("tick %lu\n", (unsigned long)line);
        fflush(stdout);
#else
        uart_puts("tick ");
        put_number(line);
        uart_putc('\n');
#endif
        for (volatile uint32_t i = 0; i < 100000u; ++i) {
        }
    }
}
