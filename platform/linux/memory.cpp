#include "platform/memory.h"

#include <malloc.h>

namespace TAVI::platform {

// glibc gives back only the top of a heap, and only past a threshold that grows with the blocks
// that it has handed out; what lies below stays resident until it is trimmed.
void returnFreedMemory() {
    malloc_trim(0);
}

}  // namespace TAVI::platform
