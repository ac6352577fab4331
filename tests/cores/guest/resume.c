/* Computes and prints over simulated time, for runs saved part-way and resumed. Each step stirs a
 * table in RAM, sleeps in WFI until the core's own timer (mtimecmp) fires and prints the checksum,
 * how late the interrupt came, minstret, mcycle and the system counter; UART0 gets a line per step.
 * Everything printed follows from the exact instruction and timer history, so a resumed run shows
 * any state that was not carried over. The exit status comes from the last checksum. */
#include "board.h"

#include <stdio.h>

#define STEPS 24u
/* mtime ticks between steps. */
#define PERIOD 20000u
#define MTIMECMP_LO (PRIVATE_BASE + 0x9000u)
#define MTIMECMP_HI (PRIVATE_BASE + 0x9004u)
#define MTIME_LO (PRIVATE_BASE + 0x9FF8u)
#define MTIME_HI (PRIVATE_BASE + 0x9FFCu)
#define MCAUSE_MACHINE_TIMER 7u
/* The system counter's read frame. */
#define COUNTER_LO 0x1A030000u
#define COUNTER_HI 0x1A030004u

static volatile uint32_t* reg32(uint32_t address)
{
    return (volatile uint32_t*)address;
}

static uint64_t mtime(void)
{
    uint32_t high, low;
    do {
        high = *reg32(MTIME_HI);
        low = *reg32(MTIME_LO);
    } while (high != *reg32(MTIME_HI));
    return ((uint64_t)high << 32) | low;
}

static void set_compare(uint64_t value)
{
    *reg32(MTIMECMP_HI) = 0xFFFFFFFFu;
    *reg32(MTIMECMP_LO) = (uint32_t)value;
    *reg32(MTIMECMP_HI) = (uint32_t)(value >> 32);
}

static uint64_t system_count(void)
{
    uint32_t high, low;
    do {
        high = *reg32(COUNTER_HI);
        low = *reg32(COUNTER_LO);
    } while (high != *reg32(COUNTER_HI));
    return ((uint64_t)high << 32) | low;
}

static uint64_t counter64(void)
{
    uint32_t high, low;
    do {
        high = csr_read(mcycleh);
        low = csr_read(mcycle);
    } while (high != csr_read(mcycleh));
    return ((uint64_t)high << 32) | low;
}

static uint32_t table[4096];
static volatile uint32_t fired;
static volatile uint64_t fired_at;

void trap_handler(uint32_t mcause, uint32_t mepc)
{
    if (mcause != (MCAUSE_INTERRUPT | MCAUSE_MACHINE_TIMER))
        trap_unexpected(mcause, mepc);
    fired_at = mtime();
    set_compare(~0ull);
    ++fired;
}

int main(void)
{
    uart_init();
    trap_install();
    set_compare(~0ull);
    csr_set(mie, MIE_MTIE);
    for (uint32_t i = 0; i < 4096u; ++i)
        table[i] = i * 2654435761u;
    const uint64_t counter_start = system_count();

    uint32_t sum = 0x12345678u;
    for (uint32_t step = 0; step < STEPS; ++step) {
        for (uint32_t i = 0; i < 4096u; ++i) {
            sum ^= sum << 13;
            sum ^= sum >> 17;
            sum ^= sum << 5;
            table[(i * 7u + step) & 4095u] += sum ^ table[i];
            sum += table[i];
        }
        const uint64_t deadline = mtime() + PERIOD;
        set_compare(deadline);
        /* Interrupts stay off between the check and the WFI; WFI wakes on the pending timer. */
        while (fired == step) {
            wait_for_interrupt();
            csr_set(mstatus, MSTATUS_MIE);
            csr_clear(mstatus, MSTATUS_MIE);
        }
        printf("step %2lu: sum %08lx late %lu minstret %lu mcycle %llu counter %llu\n", (unsigned long)step,
               (unsigned long)sum, (unsigned long)(fired_at - deadline), (unsigned long)csr_read(minstret),
               (unsigned long long)counter64(), (unsigned long long)(system_count() - counter_start));
        uart_puts("uart step ");
        uart_putc((char)('a' + step));
        uart_putc('\n');
    }
    uart_flush();
    return 1 + (int)(sum % 100u);
}
