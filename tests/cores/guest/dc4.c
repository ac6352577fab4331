/* Every in-band command through UART0, each followed by DC4, then a line on UART0 and exit status 5.
 * Built with DC4_HALT the halt command comes last, before the line. */
#include "board.h"

#include <stdio.h>

static void command(const char* text)
{
    uart_puts(text);
    uart_puts("\024");
}

int main(void)
{
    uart_init();
    command("print:info sink");
    command("output:2");
    command("help");
    command("print:dc4 start");
    command("time:first");
    command("listinsts:uart_0");
    command("dumpregs:uart_0");
    command("dumpregs:uart_0:d");
    command("dumpregs:uart_0:di");
    command("dumpregs:icount:di");
    command("dumpregs:uart_0:x");
    command("dumpregs:");
    command("time:second");
    command("unknown:ignored");
#ifdef DC4_HALT
    command("halt:dc4");
#endif
    command("print:dc4 end");
    uart_puts("dc4 done\n");
    uart_flush();
    printf("dc4: exiting\n");
    return 5;
}
