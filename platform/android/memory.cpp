#include "platform/memory.h"

#include <malloc.h>

namespace TAVI::platform {

// The allocator gives back large blocks as they are freed; a purge gives back the small ones'
// pages that it still holds.
void returnFreedMemory() {
#ifdef M_PURGE
    mallopt(M_PURGE, 0);
#endif
}

}  // namespace TAVI::platform
