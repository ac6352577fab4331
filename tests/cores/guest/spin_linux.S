/* The tight loop of spin.c for qemu-riscv32 in user mode: the loop, then the Linux exit call. */
    .text
    .globl _start
_start:
    li t0, SPIN_ITERATIONS
1:
    addi t0, t0, -1
    bnez t0, 1b
    li a0, 0
    li a7, 93
    ecall
