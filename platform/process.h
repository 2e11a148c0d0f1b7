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

// Tells whoever started the program that a call of the program has reached the layer. On Linux the
// launcher warns when a program ends without it; on a device nothing waits for it.
void noteProgramEntered();

}  // namespace TAVI::platform
