/* Touches the system control registers as software would: writes a processing element's configuration
 * word, reads it back and exits with status 0 when the value stayed. */
#include <stdint.h>
#include <stdlib.h>

#define SYS_CTRL_BASE 0x1A010000u
#define PE0_CONFIG (*(volatile uint32_t*)(SYS_CTRL_BASE + 0x010u))

int main(void)
{
    PE0_CONFIG = 0x5A5Au;
    exit(PE0_CONFIG == 0x5A5Au ? 0 : 1);
}
