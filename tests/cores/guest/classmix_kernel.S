# classmix_kernel(loops, scratch): one body of every RV32IMAC instruction class, run `loops` times
# (at least once). Every instruction of the body executes on every pass: branches either fall
# through or go to the next instruction, jumps go to the next instruction. `scratch` is four
# word-aligned words.
    .text
    .globl classmix_kernel, classmix_body, classmix_body_end, classmix_kernel_end
    .balign 4
classmix_kernel:
    .option push
    .option norvc
    addi sp, sp, -16
    sw ra, 12(sp)
    sw s0, 8(sp)
    addi s0, a0, 0
classmix_body:
    .option rvc
    c.lw a2, 0(a1)
    c.sw a2, 4(a1)
    c.mv a3, a2
    c.add a3, a2
    c.li a4, 5
    c.addi a4, 1
    c.lwsp a5, 8(sp)
    c.swsp a5, 8(sp)
    c.slli a3, 1
    c.andi a3, 15
    c.beqz a4, 1f
1:  c.bnez a4, 2f
2:  c.j 3f
3:  .option norvc
    auipc t0, 0
    addi t0, t0, 10
    .option rvc
    c.jalr t0
    .option norvc
    lw a2, 8(a1)
    lh a3, 2(a1)
    lbu a5, 1(a1)
    sw a4, 12(a1)
    sh a4, 14(a1)
    sb a4, 13(a1)
    mul a3, a2, a4
    mulh a3, a2, a4
    mulhu a3, a2, a4
    div a3, a2, a4
    divu a3, a2, a4
    rem a3, a2, a4
    remu a3, a2, a4
    beq a4, zero, 4f
4:  bne a4, zero, 5f
5:  blt a4, zero, 6f
6:  bgeu a4, zero, 7f
7:  jal t1, 8f
8:  auipc t0, 0
    jalr t1, 8(t0)
    csrrs t1, mscratch, zero
    csrrw zero, mscratch, a4
    csrrsi t1, mscratch, 1
    amoadd.w a3, a4, (a1)
    amoswap.w a3, a3, (a1)
    lr.w a3, (a1)
    sc.w a5, a3, (a1)
    fence
    lui a6, 0x12345
    slti a6, a4, 3
    xor a6, a6, a4
    sub a6, a6, a2
    addi s0, s0, -1
    bne s0, zero, classmix_body
classmix_body_end:
    lw s0, 8(sp)
    lw ra, 12(sp)
    addi sp, sp, 16
    jalr zero, 0(ra)
classmix_kernel_end:
    .option pop
