/* One line through UART0, one through semihosting, then the exit status 3. */
#include "board.h"

#include <stdio.h>

int main(void)
{
    uart_init();
    uart_puts("Hello from UART0\n");
    uart_flush();
    printf("Hello from semihosting\n");
    return 3;
}
