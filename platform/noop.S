// No C++ function can set the integer and the floating-point result register at once.

    .text
    .p2align 4
    .globl TAVI_noop
    .hidden TAVI_noop
    .type TAVI_noop, %function
TAVI_noop:
    .cfi_startproc
#if defined(__aarch64__)
    mov x0, xzr
    fmov d0, xzr
#elif defined(__x86_64__)
    xor %eax, %eax
    xorps %xmm0, %xmm0
#else
#error "unsupported processor"
#endif
    ret
    .cfi_endproc
    .size TAVI_noop, . - TAVI_noop

    .section .note.GNU-stack, "", %progbits
