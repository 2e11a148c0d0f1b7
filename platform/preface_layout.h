#pragma once

// Shared by preface.S and preface.cpp, so only macros. preface.cpp asserts its table against them,
// and preface.S checks the size of its stubs.

// How many functions can have a preface in a process: more than any driver has EGL functions.
#define TAVI_PREFACE_SLOTS 1024

// The bytes of one stub. The stubs lie end to end, stub n at n times this from the first.
#if defined(__aarch64__)
#define TAVI_PREFACE_STUB_SIZE 8
#else
#define TAVI_PREFACE_STUB_SIZE 16
#endif

// One slot of the table: the function, then its preface, a pointer each. The body finds slot n at
// n shifted left by this from the table's start.
#define TAVI_PREFACE_SLOT_SHIFT 4
#define TAVI_PREFACE_SLOT_SIZE (1 << TAVI_PREFACE_SLOT_SHIFT)
#define TAVI_PREFACE_FUNCTION_OFFSET 0
#define TAVI_PREFACE_PREFACE_OFFSET 8
