/* Entries of the endless program: a stack and the global pointer, then main (the ELF entry) or
 * other_main (other_start, reached only when a run moves the PC there). No C library. */
    .section .text.init.enter, "ax"
    .globl _start
_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, __stack
    call main
1:
    j 1b

    .globl other_start
    .type other_start, @function
other_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, __stack
    call other_main
2:
    j 2b
    .size other_start, . - other_start
