#pragma once

#include <sys/types.h>

#include <string>

namespace TAVI::platform {

// The name of the process. Never null.
const char* programName();

// Where to find an absolute path of the device, such as "/vendor/lib64/egl".
std::string systemPath(const std::string& path);

// The kernel's id of the calling thread, without a system call.
pid_t threadId();

}  // namespace TAVI::platform
