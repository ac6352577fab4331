/* Sends back on UART0 every character UART0 receives, up to a '.'; then reports the count through
 * semihosting and exits with status 0. */
#include "board.h"

#include <stdint.h>
#include <stdio.h>

#define UART_DR 0x000u
#define UART_FR 0x018u
#define UART_FR_RXFE (1u << 4)

static inline volatile uint32_t* uart(uint32_t offset)
{
    return (volatile uint32_t*)(uintptr_t)(UART0_BASE + offset);
}

int main(void)
{
    uart_init();
    unsigned count = 0;
    for (;;) {
        while ((*uart(UART_FR) & UART_FR_RXFE) != 0)
            ;
        const char c = (char)(*uart(UART_DR) & 0xFF);
        if (c == '.')
            break;
        uart_putc(c);
        ++count;
    }
    uart_flush();
    printf("uart_input: %u characters\n", count);
    return 0;
}
