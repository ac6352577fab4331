# Stack switch for private-stack coroutines, x86-64 System V.
# Saved context, from higher to lower addresses: return address, rbp, rbx,
# r12-r15, then one word holding MXCSR (low half) and the x87 control word.

    .text

# void* tolvex_stack_switch(void** saveSp, void* newSp, void* value)
# Suspends the caller, storing its stack pointer in *saveSp, resumes the context
# saved at newSp and returns value there.
    .globl tolvex_stack_switch
    .hidden tolvex_stack_switch
    .type tolvex_stack_switch, @function
    .p2align 4
tolvex_stack_switch:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    pushq %r12
    .cfi_adjust_cfa_offset 8
    pushq %r13
    .cfi_adjust_cfa_offset 8
    pushq %r14
    .cfi_adjust_cfa_offset 8
    pushq %r15
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    movq %rdx, %rax
    ret
    .cfi_endproc
    .size tolvex_stack_switch, .-tolvex_stack_switch

# void* tolvex_stack_start(void** saveSp, void* newTop, StackStartRecord* record)
# Suspends the caller like tolvex_stack_switch, then runs on the stack ending at
# newTop: record->prepare(record), then record->entry(record->first,
# record->second), which never returns.
    .globl tolvex_stack_start
    .hidden tolvex_stack_start
    .type tolvex_stack_start, @function
    .p2align 4
tolvex_stack_start:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    pushq %r12
    .cfi_adjust_cfa_offset 8
    pushq %r13
    .cfi_adjust_cfa_offset 8
    pushq %r14
    .cfi_adjust_cfa_offset 8
    pushq %r15
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    andq $-16, %rsp
    movq %rdx, %rbx
    jmp tolvex_stack_first_frame
    .cfi_endproc
    .size tolvex_stack_start, .-tolvex_stack_start

# The outermost frame of every coroutine: its return address is undefined, so
# unwinders and debuggers end a backtrace at the entry function it calls.
    .type tolvex_stack_first_frame, @function
    .p2align 4
tolvex_stack_first_frame:
    .cfi_startproc
    .cfi_undefined %rip
    xorl %ebp, %ebp
    movq %rbx, %rdi
    call *24(%rbx)
    movq 8(%rbx), %rdi
    movq 16(%rbx), %rsi
    call *(%rbx)
    ud2
    .cfi_endproc
    .size tolvex_stack_first_frame, .-tolvex_stack_first_frame

    .section .note.GNU-stack,"",@progbits
