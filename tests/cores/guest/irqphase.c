/* How late a device's interrupt comes when it falls just after a private-timer tick, with the tick at
 * several points of the quantum. A periodic tick on mtimecmp (its handler rewrites mtimecmp) and a
 * generic-timer frame whose compare lies FRAME_AFTER counts after each tick; the trap entry reads the
 * system counter in its second instruction, so a frame interrupt's lateness is the count at entry
 * minus its compare. The system counter counts scheduler ticks of tolvex_system (100 MHz) and mtime
 * half as fast. One line per phase, main asleep in WFI or spinning:
 *   irqphase: <wfi|busy> phase <ticks into the period> late <min> <max> frames <n> ticks <n>
 * The period (PERIOD counts) is a multiple of the quanta the test uses, so a phase is the tick's place
 * in the quantum. */
#include "timer_regs.h"

#include <stdio.h>

#define PERIOD 200000u /* counts: 2 ms */
#define TICKS 8u       /* ticks per phase */
#define FRAME_AFTER 100u

static uint32_t tickAt;          /* the system counter's count of the coming tick */
static uint32_t frameAt;         /* the frame's compare */
static volatile unsigned ticks;  /* ticks taken in this phase */
static volatile unsigned frames; /* frame interrupts taken in this phase */
static int32_t least;
static int32_t most;

static void tick_arm(uint32_t count)
{
    *reg32(MTIMECMP_LOW + 4) = 0xFFFFFFFFu;
    *reg32(MTIMECMP_LOW) = count / 2u;
    *reg32(MTIMECMP_LOW + 4) = 0;
}

static void frame_arm(uint32_t count)
{
    frameAt = count;
    *reg32(CNTP_CVAL_HIGH) = 0;
    *reg32(CNTP_CVAL_LOW) = count;
    *reg32(CNTP_CTL) = 1;
}

__asm__(".section .text\n"
        ".balign 4\n"
        ".globl irqphase_entry\n"
        "irqphase_entry:\n"
        "  csrrw t0, mscratch, t0\n"
        "  lw t0, 0(t0)\n"
        "  csrrw t0, mscratch, t0\n"
        "  j irqphase_handler\n");
void irqphase_entry(void);

void __attribute__((interrupt("machine"), used)) irqphase_handler(void)
{
    const uint32_t count = csr_read(mscratch);
    csr_write(mscratch, CNTPCT_LOW);
    if ((csr_read(mcause) & 0xFFu) == 7u) {
        /* The tick: the next one a period later, or none after the phase's last. */
        ++ticks;
        if (ticks < TICKS) {
            tickAt += PERIOD;
            tick_arm(tickAt);
        } else {
            *reg32(MTIMECMP_LOW + 4) = 0xFFFFFFFFu;
        }
        return;
    }
    const unsigned source = irq_claim(0);
    if (source == TIMER_IRQ_SOURCE) {
        const int32_t late = (int32_t)(count - frameAt);
        least = late < least ? late : least;
        most = late > most ? late : most;
        ++frames;
        if (frames < TICKS)
            frame_arm(frameAt + PERIOD);
        else
            *reg32(CNTP_CTL) = 0;
    } else {
        printf("irqphase: stray interrupt, source %u\n", source);
    }
    if (source != 0)
        irq_complete(0, source);
}

static void run_phase(int sleep, uint32_t phase)
{
    csr_clear(mstatus, MSTATUS_MIE);
    ticks = 0;
    frames = 0;
    least = INT32_MAX;
    most = INT32_MIN;
    /* The first tick at the phase into the next whole period but one. */
    tickAt = (*reg32(CNTPCT_LOW) / PERIOD + 2u) * PERIOD + phase;
    tick_arm(tickAt);
    frame_arm(tickAt + FRAME_AFTER);
    csr_set(mstatus, MSTATUS_MIE);
    irq_wait_count(&frames, TICKS, sleep);
    printf("irqphase: %s phase %lu late %ld %ld frames %u ticks %u\n", sleep ? "wfi" : "busy",
           (unsigned long)phase, (long)least, (long)most, frames, ticks);
}

int main(void)
{
    /* 0, 20, 50 and 80 % into a quantum of 10000 and of 100000 ticks. */
    static const uint32_t phases[] = {0, 2000, 5000, 8000, 20000, 50000, 80000};
    csr_write(mtvec, (uint32_t)irqphase_entry);
    csr_write(mscratch, CNTPCT_LOW);
    timer_open();
    *reg32(CNTP_CTL) = 0;
    irq_set_priority(TIMER_IRQ_SOURCE, 1);
    irq_enable(0, TIMER_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    csr_write(mie, MIE_MTIE | MIE_MEIE);
    for (int sleep = 1; sleep >= 0; --sleep)
        for (unsigned p = 0; p < sizeof phases / sizeof phases[0]; ++p)
            run_phase(sleep, phases[p]);
    return 0;
}
