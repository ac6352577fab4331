/* UART0 echo: a ready line, then every received byte sent back unchanged. Built with FLOOD=<n>, it first
 * sends n characters of a fixed pattern (see flood_char) at a fast line rate; built with START_DELAY=<n>,
 * it leaves UART0 untouched for n turns of an empty loop first. */
#include "board.h"

#include <stdint.h>

#define UART_DR 0x000u
#define UART_FR 0x018u
#define UART_IBRD 0x024u
#define UART_FBRD 0x028u
#define UART_LCR_H 0x02Cu
#define UART_FR_RXFE (1u << 4)

static inline volatile uint32_t* uart(uint32_t offset)
{
    return (volatile uint32_t*)(uintptr_t)(UART0_BASE + offset);
}

static char uart_getc(void)
{
    while ((*uart(UART_FR) & UART_FR_RXFE) != 0)
        ;
    return (char)(*uart(UART_DR) & 0xFF);
}

#ifdef FLOOD
/* The same pattern as the test's: 'A' to 'Z' with a line end after every 64 characters. */
static char flood_char(unsigned i)
{
    return i % 65 == 64 ? '\n' : (char)('A' + i % 26);
}
#endif

int main(void)
{
#ifdef START_DELAY
    for (volatile uint32_t spin = 0; spin < START_DELAY; ++spin)
        ;
#endif
    uart_init();
#ifdef FLOOD
    /* The divisor's smallest value: characters leave as fast as the line allows. */
    *uart(UART_IBRD) = 1;
    *uart(UART_FBRD) = 0;
    *uart(UART_LCR_H) = *uart(UART_LCR_H);
    for (unsigned i = 0; i < FLOOD; ++i)
        uart_putc(flood_char(i));
#else
    uart_puts("echo ready\n");
#endif
    for (;;)
        uart_putc(uart_getc());
}
