/* Runs forever without a trap, an ecall or an ebreak: a loop that calls stop_here now and then (a
 * place to break), and another entry, other_start (endless_start.S), that only a moved PC reaches.
 * Progress is kept in `markers` for a memory dump at the end of a run. */
#include <stdint.h>

struct markers {
    uint32_t magic;       /* 0x600D0001 once main ran, 0x600D0002 once other_start ran */
    uint32_t loops;       /* iterations of the main loop */
    uint32_t stops;       /* calls of stop_here completed */
    uint32_t other_loops; /* iterations of other_start's loop */
};

volatile struct markers markers;

void __attribute__((noinline)) stop_here(void)
{
    markers.stops = markers.stops + 1;
}

void __attribute__((noreturn)) other_main(void)
{
    markers.magic = 0x600D0002u;
    for (;;)
        markers.other_loops = markers.other_loops + 1;
}

int main(void)
{
    markers.magic = 0x600D0001u;
    for (;;) {
        for (uint32_t i = 0; i < 50; ++i)
            markers.loops = markers.loops + 1;
        stop_here();
    }
}
