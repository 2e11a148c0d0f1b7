#pragma once

namespace TAVI::platform {

// Has the allocator give the system the free memory that it holds, after a large part of the heap
// has been freed. It takes as long as a walk of the heap: call it seldom.
void returnFreedMemory();

}  // namespace TAVI::platform
