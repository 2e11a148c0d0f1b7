/*
 * Exports one function, through which its callers share a single thread-local block.
 */
#include "platform/linux/word_block.h"

uint64_t TAVI_word_block_offset() {
    return TAVI::platform::offsetOfOwnBlock();
}
