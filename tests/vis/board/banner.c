/* Prints one line on UART0 at every start, then sleeps in WFI for good: after a power-on reset the
 * line comes again. */
#include "board.h"

int main(void)
{
    uart_init();
    uart_puts("Board up\n");
    uart_flush();
    for (;;)
        wait_for_interrupt();
}
