/* A first program for the board: greets through UART0 and through semihosting, reads the real-time
 * clock and times a small computation with the generic timer, then exits with status 0. */
#include "board.h"

#include <stdio.h>
#include <time.h>

/* Primes below `limit`, counted by trial division: something to time. */
static unsigned count_primes(unsigned limit)
{
    unsigned found = 0;
    for (unsigned n = 2; n < limit; ++n) {
        unsigned d = 2;
        while (d * d <= n && n % d != 0)
            ++d;
        if (d * d > n)
            ++found;
    }
    return found;
}

int main(void)
{
    uart_init();
    uart_puts("Hello from the IoT_Halvane_48 board, on UART0.\n");
    printf("Hello from core %lu, through semihosting.\n", (unsigned long)hart_id());

    const time_t now = (time_t)rtc_seconds();
    struct tm date;
    char text[32];
    gmtime_r(&now, &date);
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &date);
    printf("Real-time clock: %s UTC\n", text);

    timer_open();
    const uint64_t start = timer_count();
    const unsigned primes = count_primes(20000);
    const uint64_t counts = timer_count() - start;
    printf("%u primes below 20000 in %llu timer counts\n", primes, (unsigned long long)counts);

    uart_puts("Goodbye from UART0.\n");
    uart_flush();
    return 0;
}
