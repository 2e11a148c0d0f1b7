#pragma once

// Shared by preface.S and preface.cpp, so only macros.

// How many functions can have a preface in a process: more than any driver has EGL functions.
#define TAVI_PREFACE_SLOTS 1024

// The bytes of one stub.
#if defined(__aarch64__)
#define TAVI_PREFACE_STUB_SIZE 8
#else
#define TAVI_PREFACE_STUB_SIZE 16
#endif
