/* Prints a numbered line through UART0 every few hundred thousand instructions, for ever: output
 * that shows from outside whether the simulation goes on. */
#include "board.h"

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

int main(void)
{
    uart_init();
    for (uint32_t line = 0;; ++line) {
        uart_puts("tick ");
        put_number(line);
        uart_putc('\n');
        for (volatile uint32_t i = 0; i < 100000u; ++i) {
        }
    }
}
