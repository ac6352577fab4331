/* Entry of the LR/SC program. Hart 0 runs the C run-time as usual; hart 1, woken later by hart 0's
 * write of its software-interrupt register, runs hart1_main on a stack of its own; any other hart
 * parks. The C run-time has set up memory before hart 1 can be woken. */
    .section .text.lrsc_entry, "ax"
    .globl _lrsc_entry
    .type _lrsc_entry, @function
_lrsc_entry:
    csrr t0, mhartid
    bnez t0, 1f
    j _start
1:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    li t1, 1
    bne t0, t1, 2f
    la sp, hart1_stack
    li t1, HART1_STACK_SIZE
    add sp, sp, t1
    call hart1_main
2:
    wfi
    j 2b
    .size _lrsc_entry, . - _lrsc_entry
