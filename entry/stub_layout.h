#pragma once

// The layout of the per-thread object, for the assembler. entry/dispatch.h holds it to the types.
#define TAVI_CURRENT_LINK_OFFSET 8
#define TAVI_GL_CHAINS_OFFSET 1408
#define TAVI_LINK_SIZE 16
