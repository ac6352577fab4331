/* DC4 commands through UART0: output to standard output, the whole instance list, then the UART's. */
#include "board.h"

static void command(const char* text)
{
    uart_puts(text);
    uart_puts("\024");
}

int main(void)
{
    uart_init();
    command("output:2");
    command("listinsts:");
    command("listinsts:*uart*");
    uart_flush();
    return 0;
}
