# prefetch_block(value): a straight run of additions on value, in a 4 KiB-aligned block with 8 KiB
# of zeros on either side, so that no other code shares or neighbours its lines.
    .text
    .globl prefetch_block, prefetch_block_end
    .balign 4096
    .skip 8192
prefetch_block:
    .option push
    .option norvc
    .rept 200
    addi a0, a0, 1
    .endr
    .option rvc
    .rept 100
    c.addi a0, 1
    .endr
    .option norvc
    jalr zero, 0(ra)
prefetch_block_end:
    .skip 8192
    .option pop
