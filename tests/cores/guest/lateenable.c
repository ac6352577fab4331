/* Generic timer frame 0 switched on after its compare point has passed, as drivers re-arm a late
 * deadline or ask for "fire now": the compare value written 1000 counts behind the count, or the timer
 * value written as 0 or -500, while the frame is off; then CNTP_CTL = 1. The interrupt must come at
 * once. The trap entry reads the system counter in its second instruction, so the lateness is the
 * count at entry minus the count read just before the enabling write. A private-timer tick
 * BACKSTOP counts later ends a wait that nothing else ends. One line per case, main asleep in WFI or
 * spinning:
 *   lateenable: <cval-past|tval-zero|tval-negative> <wfi|busy> late <min> <max> taken <n> of <shots> */
#include "timer_regs.h"

#include <stdio.h>

#define SHOTS 4u
#define BACKSTOP 1000000u /* counts: 10 ms */

static volatile unsigned taken;     /* frame interrupts in this shot */
static volatile unsigned backstops; /* ticks of the backstop in this shot */
static volatile uint32_t entered;   /* the count at the frame interrupt's entry */

__asm__(".section .text\n"
        ".balign 4\n"
        ".globl lateenable_entry\n"
        "lateenable_entry:\n"
        "  csrrw t0, mscratch, t0\n"
        "  lw t0, 0(t0)\n"
        "  csrrw t0, mscratch, t0\n"
        "  j lateenable_handler\n");
void lateenable_entry(void);

static void backstop_off(void)
{
    *reg32(MTIMECMP_LOW + 4) = 0xFFFFFFFFu;
}

void __attribute__((interrupt("machine"), used)) lateenable_handler(void)
{
    const uint32_t count = csr_read(mscratch);
    csr_write(mscratch, CNTPCT_LOW);
    if ((csr_read(mcause) & 0xFFu) == 7u) {
        backstop_off();
        ++backstops;
        return;
    }
    const unsigned source = irq_claim(0);
    if (source == TIMER_IRQ_SOURCE) {
        entered = count;
        ++taken;
        /* Off again: the line drops, and the next shot starts from a frame that is off. */
        *reg32(CNTP_CTL) = 0;
    } else {
        printf("lateenable: stray interrupt, source %u\n", source);
    }
    if (source != 0)
        irq_complete(0, source);
}

enum { CVAL_PAST, TVAL_ZERO, TVAL_NEGATIVE };
static const char* const caseNames[] = {"cval-past", "tval-zero", "tval-negative"};

/* One shot: the compare point placed behind the count with the frame off, then the frame on. Answers
 * the lateness, or -1 when no interrupt came before the backstop. */
static int32_t shot(int kind, int sleep)
{
    csr_clear(mstatus, MSTATUS_MIE);
    taken = 0;
    backstops = 0;
    *reg32(CNTP_CTL) = 0;
    if (kind == CVAL_PAST) {
        const uint64_t past = timer_count() - 1000u;
        *reg32(CNTP_CVAL_HIGH) = (uint32_t)(past >> 32);
        *reg32(CNTP_CVAL_LOW) = (uint32_t)past;
    } else {
        *reg32(CNTP_TVAL) = kind == TVAL_ZERO ? 0u : (uint32_t)-500;
    }
    /* The backstop, in mtime's counts (half the system counter's rate). */
    *reg32(MTIMECMP_LOW + 4) = 0xFFFFFFFFu;
    *reg32(MTIMECMP_LOW) = (*reg32(MTIME_LOW)) + BACKSTOP / 2u;
    *reg32(MTIMECMP_LOW + 4) = 0;
    const uint32_t enabledAt = *reg32(CNTPCT_LOW);
    *reg32(CNTP_CTL) = 1;
    if (sleep) {
        while (taken == 0 && backstops == 0) {
            wait_for_interrupt();
            csr_set(mstatus, MSTATUS_MIE);
            csr_clear(mstatus, MSTATUS_MIE);
        }
    } else {
        csr_set(mstatus, MSTATUS_MIE);
        while (taken == 0 && backstops == 0) {
        }
        csr_clear(mstatus, MSTATUS_MIE);
    }
    backstop_off();
    *reg32(CNTP_CTL) = 0;
    return taken != 0 ? (int32_t)(entered - enabledAt) : -1;
}

int main(void)
{
    csr_write(mtvec, (uint32_t)lateenable_entry);
    csr_write(mscratch, CNTPCT_LOW);
    timer_open();
    *reg32(CNTP_CTL) = 0;
    backstop_off();
    irq_set_priority(TIMER_IRQ_SOURCE, 1);
    irq_enable(0, TIMER_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    csr_write(mie, MIE_MTIE | MIE_MEIE);
    /* A compare point 1000 counts behind the count must not wrap below 0. */
    while (timer_count() < 2000u) {
    }
    for (int sleep = 1; sleep >= 0; --sleep) {
        for (int kind = CVAL_PAST; kind <= TVAL_NEGATIVE; ++kind) {
            int32_t least = INT32_MAX;
            int32_t most = INT32_MIN;
            unsigned count = 0;
            for (unsigned n = 0; n < SHOTS; ++n) {
                const int32_t late = shot(kind, sleep);
                if (late < 0)
                    continue;
                ++count;
                least = late < least ? late : least;
                most = late > most ? late : most;
            }
            printf("lateenable: %s %s late %ld %ld taken %u of %u\n", caseNames[kind], sleep ? "wfi" : "busy",
                   (long)least, (long)most, count, SHOTS);
        }
    }
    return 0;
}
