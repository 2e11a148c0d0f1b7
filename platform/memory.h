#pragma once

#include <cstddef>

namespace TAVI::platform {

// Gives the system the whole pages that lie inside a heap block that is about to be freed. An
// allocator keeps much of what is freed for later, resident; these pages it keeps without memory,
// and they come back zeroed when it hands them out again. One system call.
void releasePages(void* block, size_t size);

}  // namespace TAVI::platform
