#include <cstdint>

#include "platform/thread_words.h"

// For the stubs of gl_stubs.S.in. Each of the three libraries has its own copy.
extern "C" const uint64_t dispatch_word_offset =
    TAVI::platform::offsetOf(TAVI::platform::ThreadWord::dispatch);
