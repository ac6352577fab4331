/* Opens a host file and leaves it open, then asks the system control registers for a system reset;
 * on the third start it ends. Each start should get handle 1: a reset closes the last run's files. */
#include <semihost.h>
#include <stdint.h>
#include <stdio.h>

#define SYS_RST_CTL (*(volatile uint32_t *)0x1A010330u)
#define RESET_REQUEST 2u

/* Outside the image and its stack: kept across resets, which clear .bss. */
#define KEPT_MAGIC (*(volatile uint32_t *)0x80380000u)
#define KEPT_STARTS (*(volatile uint32_t *)0x80380004u)
#define MAGIC 0x600DF11Eu

int main(void)
{
    if (KEPT_MAGIC != MAGIC) {
        KEPT_MAGIC = MAGIC;
        KEPT_STARTS = 0;
    }
    unsigned start = ++KEPT_STARTS;
    int handle = sys_semihost_open("/dev/null", SH_OPEN_W);
    printf("reopen: start %u handle %d\n", start, handle);
    if (start < 3) {
        SYS_RST_CTL = RESET_REQUEST;
        for (;;) {
        }
    }
    return 0;
}
