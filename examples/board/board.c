#include "board.h"

#include <stdio.h>
#include <stdlib.h>

static inline volatile uint32_t* reg(uint32_t address)
{
    return (volatile uint32_t*)(uintptr_t)address;
}

/* RTC data register. */
#define RTC_DR 0x000u

/* UART0 registers and bits. */
#define UART_DR 0x000u
#define UART_FR 0x018u
#define UART_IBRD 0x024u
#define UART_FBRD 0x028u
#define UART_LCR_H 0x02Cu
#define UART_CR 0x030u
#define UART_IMSC 0x038u
#define UART_FR_BUSY (1u << 3)
#define UART_FR_TXFF (1u << 5)
#define UART_LCR_H_FEN (1u << 4)
#define UART_LCR_H_WLEN_8 (3u << 5)
#define UART_CR_UARTEN (1u << 0)
#define UART_CR_TXE (1u << 8)
#define UART_CR_RXE (1u << 9)

#ifdef GUEST_NO_UART

void uart_init(void)
{
}
void uart_putc(char c)
{
    (void)c;
}
void uart_puts(const char* text)
{
    (void)text;
}
void uart_flush(void)
{
}

#else

void uart_init(void)
{
    *reg(UART0_BASE + UART_CR) = 0;
    *reg(UART0_BASE + UART_IMSC) = 0;
    /* 115200 baud from the 100 MHz UART clock: 100e6 / (16 * 115200) = 54.25 -> 54 + 16/64. */
    *reg(UART0_BASE + UART_IBRD) = 54;
    *reg(UART0_BASE + UART_FBRD) = 16;
    *reg(UART0_BASE + UART_LCR_H) = UART_LCR_H_WLEN_8 | UART_LCR_H_FEN;
    *reg(UART0_BASE + UART_CR) = UART_CR_UARTEN | UART_CR_TXE | UART_CR_RXE;
}

void uart_putc(char c)
{
    while ((*reg(UART0_BASE + UART_FR) & UART_FR_TXFF) != 0)
        ;
    *reg(UART0_BASE + UART_DR) = (uint8_t)c;
}

void uart_puts(const char* text)
{
    for (; *text != '\0'; ++text)
        uart_putc(*text);
}

void uart_flush(void)
{
    while ((*reg(UART0_BASE + UART_FR) & UART_FR_BUSY) != 0)
        ;
}

#endif

uint32_t rtc_seconds(void)
{
    return *reg(RTC_BASE + RTC_DR);
}

/* The private block. */
#define PRIORITY(source) (PRIVATE_BASE + 0x0000u + 4u * (source))
#define ENABLE(hart, word) (PRIVATE_BASE + 0x2000u + 0x80u * (hart) + 4u * (word))
#define THRESHOLD(hart) (PRIVATE_BASE + 0x4000u + 0x1000u * (hart))
#define CLAIM(hart) (PRIVATE_BASE + 0x4004u + 0x1000u * (hart))
#define MSIP(hart) (PRIVATE_BASE + 0x8000u + 4u * (hart))

void irq_set_priority(unsigned source, unsigned priority)
{
    *reg(PRIORITY(source)) = priority;
}

void irq_enable(unsigned hart, unsigned source)
{
    *reg(ENABLE(hart, source / 32)) |= 1u << (source % 32);
}

void irq_set_threshold(unsigned hart, unsigned threshold)
{
    *reg(THRESHOLD(hart)) = threshold;
}

unsigned irq_claim(unsigned hart)
{
    return *reg(CLAIM(hart));
}

void irq_complete(unsigned hart, unsigned source)
{
    *reg(CLAIM(hart)) = source;
}

void msip_write(unsigned hart, unsigned value)
{
    *reg(MSIP(hart)) = value;
}

void irq_wait_count(volatile unsigned* counter, unsigned target, int sleep)
{
    if (!sleep) {
        while (*counter < target) {
        }
        return;
    }
    /* Interrupts stay off between the check and the WFI, so that none is missed: WFI wakes on the
     * pending interrupt, which is taken once they are on again. */
    for (;;) {
        csr_clear(mstatus, MSTATUS_MIE);
        if (*counter >= target)
            break;
        wait_for_interrupt();
        csr_set(mstatus, MSTATUS_MIE);
    }
    csr_set(mstatus, MSTATUS_MIE);
}

/* Generic timer. */
#define CNTACR0 0x040u
#define CNTPCT_L 0x000u
#define CNTPCT_H 0x004u
#define CNTP_TVAL 0x028u
#define CNTP_CTL 0x02Cu
#define CNTACR_ALL 0x3Fu
#define CNTP_CTL_ENABLE 1u

void timer_open(void)
{
    *reg(TIMER_CONTROL_BASE + CNTACR0) = CNTACR_ALL;
}

uint64_t timer_count(void)
{
    uint32_t high;
    uint32_t low;
    do {
        high = *reg(TIMER_FRAME_BASE + CNTPCT_H);
        low = *reg(TIMER_FRAME_BASE + CNTPCT_L);
    } while (high != *reg(TIMER_FRAME_BASE + CNTPCT_H));
    return ((uint64_t)high << 32) | low;
}

void timer_arm(uint32_t counts)
{
    *reg(TIMER_FRAME_BASE + CNTP_TVAL) = counts;
    *reg(TIMER_FRAME_BASE + CNTP_CTL) = CNTP_CTL_ENABLE;
}

void timer_stop(void)
{
    *reg(TIMER_FRAME_BASE + CNTP_CTL) = 0;
}

void timer_interrupt_to_hart0(void)
{
    trap_install();
    timer_open();
    irq_set_priority(TIMER_IRQ_SOURCE, 1);
    irq_enable(0, TIMER_IRQ_SOURCE);
    irq_set_threshold(0, 0);
    csr_set(mie, MIE_MEIE);
}

/* Traps. */

void __attribute__((interrupt("machine"), aligned(4))) trap_entry(void)
{
    trap_handler(csr_read(mcause), csr_read(mepc));
}

void trap_install(void)
{
    csr_write(mtvec, (uintptr_t)&trap_entry);
}

void trap_unexpected(uint32_t mcause, uint32_t mepc)
{
    printf("unexpected trap: mcause 0x%08lx mepc 0x%08lx mtval 0x%08lx\n", (unsigned long)mcause, (unsigned long)mepc,
           (unsigned long)csr_read(mtval));
    exit(100);
}

void __attribute__((weak)) trap_handler(uint32_t mcause, uint32_t mepc)
{
    trap_unexpected(mcause, mepc);
}
