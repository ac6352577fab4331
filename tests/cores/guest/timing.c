/* How late timer interrupts arrive, from the private timer (mtimecmp) and from the generic timer
 * through the interrupt controller, while main sleeps in WFI or spins on a flag. The trap entry reads
 * the timer's count in its second instruction, so the lateness is the count at entry minus the
 * compare. One line per case:
 *   timing: <timer> <wfi|busy> <delay> late <min> <max>      (over the shots of the case)
 *   timing: <timer> periodic <period> took <counts>          (20 periods, each armed from the entry)
 * where <timer> is "mtimer" or "generic" and counts are the timer's own. */
#include "timer_regs.h"

#include <stdio.h>

#define SHOTS 4u
#define PERIODS 20u
#define PERIOD 2000u

enum { MTIMER, GENERIC };

static int timer;                 /* the timer of the current case */
static volatile unsigned fired;   /* interrupts taken in the current case */
static volatile uint32_t entered; /* the count at the last entry */
static uint32_t compare;          /* the compare the current interrupt is for */
static unsigned periodic;         /* periods still to arm (0: one shot) */
static volatile uint32_t firstEntry;

static uint32_t counter_address(void)
{
    return timer == MTIMER ? MTIME_LOW : CNTPCT_LOW;
}

static uint32_t now(void)
{
    return *reg32(counter_address());
}

static void arm_at(uint32_t at)
{
    compare = at;
    if (timer == MTIMER) {
        *reg32(MTIMECMP_LOW + 4) = 0xFFFFFFFFu;
        *reg32(MTIMECMP_LOW) = at;
        *reg32(MTIMECMP_LOW + 4) = 0;
    } else {
        *reg32(CNTP_CVAL_HIGH) = 0;
        *reg32(CNTP_CVAL_LOW) = at;
        *reg32(CNTP_CTL) = 1;
    }
}

static void disarm(void)
{
    if (timer == MTIMER)
        *reg32(MTIMECMP_LOW + 4) = 0xFFFFFFFFu;
    else
        *reg32(CNTP_CTL) = 0;
}

/* Entry: mscratch holds the counter's address; it reads the count, then leaves it in mscratch. */
__asm__(".section .text\n"
        ".balign 4\n"
        ".globl timing_entry\n"
        "timing_entry:\n"
        "  csrrw t0, mscratch, t0\n"
        "  lw t0, 0(t0)\n"
        "  csrrw t0, mscratch, t0\n"
        "  j timing_handler\n");
void timing_entry(void);

void __attribute__((interrupt("machine"), used)) timing_handler(void)
{
    const uint32_t count = csr_read(mscratch);
    csr_write(mscratch, counter_address());
    unsigned source = 0;
    if (timer == GENERIC) {
        source = irq_claim(0);
        if (source != TIMER_IRQ_SOURCE) {
            printf("timing: stray interrupt, source %u\n", source);
            return;
        }
    }
    entered = count;
    if (fired == 0)
        firstEntry = count;
    ++fired;
    if (periodic != 0) {
        --periodic;
        arm_at(count + PERIOD);
    } else {
        disarm();
    }
    if (source != 0)
        irq_complete(0, source);
}

static void spin(unsigned iterations)
{
    for (volatile unsigned i = 0; i < iterations; ++i) {
    }
}

static void one_shots(int sleep, uint32_t delay)
{
    int32_t least = INT32_MAX;
    int32_t most = INT32_MIN;
    for (unsigned shot = 0; shot < SHOTS; ++shot) {
        /* Each shot starts at another point of the quantum. */
        spin((shot * 7919u + delay) % 3001u);
        fired = 0;
        periodic = 0;
        arm_at(now() + delay);
        irq_wait_count(&fired, 1, sleep);
        const int32_t late = (int32_t)(entered - compare);
        least = late < least ? late : least;
        most = late > most ? late : most;
    }
    printf("timing: %s %s %lu late %ld %ld\n", timer == MTIMER ? "mtimer" : "generic", sleep ? "wfi" : "busy",
           (unsigned long)delay, (long)least, (long)most);
}

static void periods(void)
{
    fired = 0;
    periodic = PERIODS;
    arm_at(now() + PERIOD);
    irq_wait_count(&fired, PERIODS + 1, 1);
    printf("timing: %s periodic %u took %lu\n", timer == MTIMER ? "mtimer" : "generic", PERIOD,
           (unsigned long)(entered - firstEntry));
}

int main(void)
{
    static const uint32_t delays[] = {500, 5000, 10000};
    csr_write(mtvec, (uint32_t)timing_entry);
    timer_open();
    *reg32(CNTP_CTL) = 0;
    irq_set_priority(TIMER_IRQ_SOURCE, 1);
    irq_enable(0, TIMER_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    for (timer = MTIMER; timer <= GENERIC; ++timer) {
        csr_write(mscratch, counter_address());
        csr_write(mie, timer == MTIMER ? MIE_MTIE : MIE_MEIE);
        csr_set(mstatus, MSTATUS_MIE);
        for (int sleep = 1; sleep >= 0; --sleep)
            for (unsigned d = 0; d < sizeof delays / sizeof delays[0]; ++d)
                one_shots(sleep, delays[d]);
        periods();
        csr_clear(mstatus, MSTATUS_MIE);
    }
    return 0;
}
