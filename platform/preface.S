// The stubs of preface.h. Each loads its number into a scratch register that carries no argument and
// jumps to the common body, which keeps every argument register while the preface runs and then
// jumps to the function with the stack as the caller left it. So one body serves every prototype.

#include "platform/preface_layout.h"

#if defined(__aarch64__)

    .text
    .p2align 3
    .globl TAVI_preface_stubs
    .hidden TAVI_preface_stubs
TAVI_preface_stubs:
    .set slot, 0
    .rept TAVI_PREFACE_SLOTS
    mov x16, #slot
    b preface_common
    .set slot, slot + 1
    .endr
    .if . - TAVI_preface_stubs != TAVI_PREFACE_SLOTS * TAVI_PREFACE_STUB_SIZE
    .error "a stub is not TAVI_PREFACE_STUB_SIZE bytes"
    .endif

    .p2align 4
    .type preface_common, %function
preface_common:
    .cfi_startproc
    stp x29, x30, [sp, #-224]!
    .cfi_def_cfa_offset 224
    .cfi_offset x29, -224
    .cfi_offset x30, -216
    mov x29, sp
    stp x0, x1, [sp, #16]
    stp x2, x3, [sp, #32]
    stp x4, x5, [sp, #48]
    stp x6, x7, [sp, #64]
    stp x8, x16, [sp, #80]
    stp q0, q1, [sp, #96]
    stp q2, q3, [sp, #128]
    stp q4, q5, [sp, #160]
    stp q6, q7, [sp, #192]
    adrp x9, TAVI_preface_table
    add x9, x9, :lo12:TAVI_preface_table
    add x9, x9, x16, lsl #TAVI_PREFACE_SLOT_SHIFT
    ldr x9, [x9, #TAVI_PREFACE_PREFACE_OFFSET]
    blr x9
    ldp q6, q7, [sp, #192]
    ldp q4, q5, [sp, #160]
    ldp q2, q3, [sp, #128]
    ldp q0, q1, [sp, #96]
    ldp x8, x16, [sp, #80]
    ldp x6, x7, [sp, #64]
    ldp x4, x5, [sp, #48]
    ldp x2, x3, [sp, #32]
    ldp x0, x1, [sp, #16]
    adrp x17, TAVI_preface_table
    add x17, x17, :lo12:TAVI_preface_table
    add x17, x17, x16, lsl #TAVI_PREFACE_SLOT_SHIFT
    ldr x17, [x17, #TAVI_PREFACE_FUNCTION_OFFSET]
    ldp x29, x30, [sp], #224
    .cfi_def_cfa_offset 0
    br x17
    .cfi_endproc
    .size preface_common, . - preface_common

#elif defined(__x86_64__)

    .text
    .p2align 4
    .globl TAVI_preface_stubs
    .hidden TAVI_preface_stubs
TAVI_preface_stubs:
    .set slot, 0
    .rept TAVI_PREFACE_SLOTS
    .balign TAVI_PREFACE_STUB_SIZE
    movl $slot, %r11d
    jmp preface_common
    .set slot, slot + 1
    .endr
    .balign TAVI_PREFACE_STUB_SIZE
    // The length of a jump is settled late, so a stub that outgrows its size shows here: .org
    // cannot move back.
    .org TAVI_preface_stubs + TAVI_PREFACE_SLOTS * TAVI_PREFACE_STUB_SIZE

    .p2align 4
    .type preface_common, %function
preface_common:
    .cfi_startproc
    push %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    mov %rsp, %rbp
    .cfi_def_cfa_register %rbp
    sub $192, %rsp
    mov %rdi, 0(%rsp)
    mov %rsi, 8(%rsp)
    mov %rdx, 16(%rsp)
    mov %rcx, 24(%rsp)
    mov %r8, 32(%rsp)
    mov %r9, 40(%rsp)
    mov %rax, 48(%rsp)
    mov %r11, 56(%rsp)
    movdqa %xmm0, 64(%rsp)
    movdqa %xmm1, 80(%rsp)
    movdqa %xmm2, 96(%rsp)
    movdqa %xmm3, 112(%rsp)
    movdqa %xmm4, 128(%rsp)
    movdqa %xmm5, 144(%rsp)
    movdqa %xmm6, 160(%rsp)
    movdqa %xmm7, 176(%rsp)
    lea TAVI_preface_table(%rip), %rax
    shl $TAVI_PREFACE_SLOT_SHIFT, %r11
    call *TAVI_PREFACE_PREFACE_OFFSET(%rax, %r11)
    movdqa 176(%rsp), %xmm7
    movdqa 160(%rsp), %xmm6
    movdqa 144(%rsp), %xmm5
    movdqa 128(%rsp), %xmm4
    movdqa 112(%rsp), %xmm3
    movdqa 96(%rsp), %xmm2
    movdqa 80(%rsp), %xmm1
    movdqa 64(%rsp), %xmm0
    mov 56(%rsp), %r11
    mov 48(%rsp), %rax
    mov 40(%rsp), %r9
    mov 32(%rsp), %r8
    mov 24(%rsp), %rcx
    mov 16(%rsp), %rdx
    mov 8(%rsp), %rsi
    mov 0(%rsp), %rdi
    lea TAVI_preface_table(%rip), %r10
    shl $TAVI_PREFACE_SLOT_SHIFT, %r11
    mov TAVI_PREFACE_FUNCTION_OFFSET(%r10, %r11), %r11
    leave
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .size preface_common, . - preface_common

#else
#error "unsupported processor"
#endif

    .section .note.GNU-stack, "", %progbits
