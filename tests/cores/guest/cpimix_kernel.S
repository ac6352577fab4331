# cpimix_kernel(loops, scratch) -> the mcycle difference across `loops` (at least 1) passes of the
# body. The first read and the two instructions after it run once and count; the second read does
# not. Every body instruction executes on every pass; `scratch` is four word-aligned words.
    .text
    .globl cpimix_kernel, cpimix_body, cpimix_body_end, cpimix_kernel_end
    .balign 4
cpimix_kernel:
    .option push
    .option norvc
    csrrs t2, mcycle, zero
    addi t3, a0, 0
    addi t4, zero, 0
cpimix_body:
    .option rvc
    c.lw a2, 0(a1)
    c.sw a2, 4(a1)
    c.mv a3, a2
    c.addi a3, 1
    c.li a4, 5
    c.beqz a4, 1f
1:  c.j 2f
2:  .option norvc
    lw a5, 8(a1)
    sw a5, 12(a1)
    mul a3, a2, a4
    div a3, a2, a4
    add a6, a3, a4
    xor a6, a6, a2
    beq a4, zero, 3f
3:  jal t0, 4f
4:  csrrs t1, mscratch, zero
    amoadd.w a3, a4, (a1)
    lr.w a3, (a1)
    sc.w a5, a3, (a1)
    fence
    addi t3, t3, -1
    bne t3, zero, cpimix_body
cpimix_body_end:
    csrrs t5, mcycle, zero
    sub a0, t5, t2
    jalr zero, 0(ra)
cpimix_kernel_end:
    .option pop
