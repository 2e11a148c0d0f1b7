#pragma once

#include <cstdint>

#include "platform/unique_fd.h"

// A software sync timeline is a counter behind a descriptor. Its fences are descriptors too, which
// a driver can wait for, and which are released when the counter reaches their value.
namespace TAVI::platform {

// A new timeline at 0, or none. The library that provides them is looked for once.
UniqueFd createTimeline(const char* name);

// None on failure, with errno set.
UniqueFd createFence(const UniqueFd& timeline, uint32_t value);

// Adds one.
bool advanceTimeline(const UniqueFd& timeline);

}  // namespace TAVI::platform
