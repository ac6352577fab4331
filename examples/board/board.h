/* Board support for programs on the cores: UART0, the real-time clock, the cluster's private block
 * (interrupt controller, software interrupts), frame 0 of the generic timer and the trap entry. */
#pragma once

#include <stdint.h>

/* Addresses seen from the cores. */
#define UART0_BASE 0x1A200000u
#define RTC_BASE 0x1A220000u
#define PRIVATE_BASE 0x1C000000u
#define TIMER_CONTROL_BASE 0x1A040000u /* generic timer control frame */
#define TIMER_FRAME_BASE 0x1A050000u   /* generic timer frame 0 */

/* Interrupt line 2 of the compute subsystem (frame 0 of the generic timer) is controller source 3. */
#define TIMER_IRQ_SOURCE 3u

/* Machine CSR bits. */
#define MSTATUS_MIE (1u << 3)
#define MIE_MSIE (1u << 3)
#define MIE_MTIE (1u << 7)
#define MIE_MEIE (1u << 11)
#define MCAUSE_INTERRUPT 0x80000000u
#define MCAUSE_MACHINE_EXTERNAL 11u

#define csr_read(csr)                                                                                                  \
    ({                                                                                                                 \
        uint32_t value_;                                                                                               \
        __asm__ volatile("csrr %0, " #csr : "=r"(value_));                                                             \
        value_;                                                                                                        \
    })
#define csr_write(csr, value) __asm__ volatile("csrw " #csr ", %0" ::"rK"((uint32_t)(value)) : "memory")
#define csr_set(csr, bits) __asm__ volatile("csrs " #csr ", %0" ::"rK"((uint32_t)(bits)) : "memory")
#define csr_clear(csr, bits) __asm__ volatile("csrc " #csr ", %0" ::"rK"((uint32_t)(bits)) : "memory")

static inline uint32_t hart_id(void)
{
    return csr_read(mhartid);
}

static inline void wait_for_interrupt(void)
{
    __asm__ volatile("wfi" ::: "memory");
}

/* UART0, polled transmit. Built with GUEST_NO_UART (for machines without this UART) these do nothing. */
void uart_init(void);
void uart_putc(char c);
void uart_puts(const char* text);
/* Returns once the transmitter has sent everything queued. */
void uart_flush(void);

/* The real-time clock: seconds since 1970, from the host's clock when the simulation started. */
uint32_t rtc_seconds(void);

/* The private block: interrupt controller and software interrupts. Word accesses only. */
void irq_set_priority(unsigned source, unsigned priority);
void irq_enable(unsigned hart, unsigned source);
void irq_set_threshold(unsigned hart, unsigned threshold);
unsigned irq_claim(unsigned hart);
void irq_complete(unsigned hart, unsigned source);
void msip_write(unsigned hart, unsigned value);

/* Returns once *counter (counted by an interrupt handler) reaches target: asleep in WFI with sleep set,
 * else spinning. Interrupts are on when it returns. */
void irq_wait_count(volatile unsigned* counter, unsigned target, int sleep);

/* Generic timer frame 0: opens the frame to every access, then counts and fires on its compare. */
void timer_open(void);
uint64_t timer_count(void);
/* Fires `counts` counter ticks from now; unmasked and enabled. */
void timer_arm(uint32_t counts);
void timer_stop(void);
/* Hart 0 takes the timer's interrupt in trap_handler: the trap entry installed, the frame opened, the
 * timer's source enabled at priority 1 and the core's external interrupts unmasked (mstatus.MIE is the
 * caller's). */
void timer_interrupt_to_hart0(void);

/* Traps: trap_install points mtvec (direct mode) at the board's entry, which saves the registers and
 * calls trap_handler. The board's trap_handler reports the trap and exits with status 100; a program
 * that takes interrupts defines its own. */
void trap_install(void);
void trap_handler(uint32_t mcause, uint32_t mepc);
/* Reports a trap nobody expected and exits with status 100. */
void trap_unexpected(uint32_t mcause, uint32_t mepc);
