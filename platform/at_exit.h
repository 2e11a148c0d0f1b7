#pragma once

#include <cxxabi.h>

extern "C" void* __dso_handle;  // NOLINT(bugprone-reserved-identifier): the C++ ABI's name

namespace TAVI::platform {

// Runs `handler` at exit(), or when this library is unloaded, after its destructor function. Plain
// atexit() does the same, except that ThreadSanitizer's forgets which library asked.
inline void atExit(void (*handler)()) {
    abi::__cxa_atexit([](void* function) { reinterpret_cast<void (*)()>(function)(); },
                      reinterpret_cast<void*>(handler), &__dso_handle);
}

}  // namespace TAVI::platform
