/* Hart 0 starts harts 1-3 through their software-interrupt registers; each hart then counts in a
 * loop of its own, forever. No C library, no trap. */
    .section .text.init.enter, "ax"
    .globl _start
_start:
    csrr t0, mhartid
    li t1, 0x1C008000
    slli t2, t0, 2
    add t2, t1, t2
    sw zero, 0(t2)
    bnez t0, 2f
    li t3, 1
    sw t3, 4(t1)
    sw t3, 8(t1)
    sw t3, 12(t1)
2:
    addi a0, a0, 1
    j 2b
