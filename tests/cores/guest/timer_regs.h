/* Registers of the private timer and of generic timer frame 0 that the timing programs program
 * directly, word by word. */
#pragma once

#include "board.h"

#define MTIME_LOW (PRIVATE_BASE + 0x9FF8u)
#define MTIMECMP_LOW (PRIVATE_BASE + 0x9000u)
#define CNTPCT_LOW (TIMER_FRAME_BASE + 0x00u)
#define CNTP_CVAL_LOW (TIMER_FRAME_BASE + 0x20u)
#define CNTP_CVAL_HIGH (TIMER_FRAME_BASE + 0x24u)
#define CNTP_TVAL (TIMER_FRAME_BASE + 0x28u)
#define CNTP_CTL (TIMER_FRAME_BASE + 0x2Cu)

static inline volatile uint32_t* reg32(uint32_t address)
{
    return (volatile uint32_t*)address;
}
