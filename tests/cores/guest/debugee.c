/* A program for debuggers: calls checkpoint(i) for i from 1 to limit, each call adding i to counter,
 * fills the scratch buffer and prints what it did through semihosting, then exits with status 0.
 * Built with DEBUGEE_HOLD it first waits until a debugger clears hold, so that the debugger may change
 * limit (written only after the start-up code has copied the initialised data) before the loop reads
 * it. A debugger stops at checkpoint and reads pc, a0 and counter; the const table lies in .rodata
 * for memory reads against the ELF's bytes. At the end it prints the host's time (a semihosting
 * call a debugger may serve) and, when a debugger set echo_input, echoes one line of standard
 * input in upper case (or says that none came). */
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#ifdef DEBUGEE_HOLD
volatile uint32_t hold = 1;
#else
volatile uint32_t hold = 0;
#endif
volatile uint32_t limit = 5;
volatile uint32_t counter = 0;
volatile uint32_t echo_input = 0;
volatile unsigned char scratch[64];

const uint8_t debugee_table[32] = {0x54, 0x6f, 0x6c, 0x76, 0x65, 0x78, 0x00, 0xff, 0x01, 0x02, 0x03,
                                   0x04, 0x05, 0x06, 0x07, 0x08, 0xde, 0xad, 0xbe, 0xef, 0x10, 0x20,
                                   0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0};

/* A place to stop at once per round. */
__attribute__((noinline)) void checkpoint(uint32_t i)
{
    counter += i;
}

int main(void)
{
    /* Read through a volatile pointer so the table stays in the program. */
    const volatile uint8_t* table = debugee_table;
    printf("debugee start limit=%u\n", (unsigned)limit);
    while (hold != 0) {
    }
    for (uint32_t i = 1; i <= limit; ++i)
        checkpoint(i);
    for (unsigned i = 0; i < sizeof scratch; ++i)
        scratch[i] = (unsigned char)(scratch[i] + i);
    printf("debugee counter=%u limit=%u\n", (unsigned)counter, (unsigned)limit);
    printf("debugee time=%lu\n", (unsigned long)time(NULL));
    if (echo_input != 0) {
        /* Character reads: a failed one comes back as the byte 0xff, not as EOF. */
        char line[80];
        unsigned n = 0;
        int c;
        while (n + 1 < sizeof line && (c = getchar()) != EOF && c != 0xff) {
            line[n++] = (char)toupper(c);
            if (c == '\n')
                break;
        }
        line[n] = 0;
        if (n > 0)
            printf("%s", line);
        else
            printf("debugee no input\n");
    }
    return table[0] == 0x54 ? 0 : 1;
}
