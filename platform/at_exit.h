#pragma once

// From the C++ ABI. The NDK's <cxxabi.h> leaves out those that the C library defines.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
extern void* __dso_handle;
int __cxa_atexit(void (*handler)(void*), void* argument, void* owner) noexcept;
int __cxa_thread_atexit(void (*handler)(void*), void* argument, void* owner) noexcept;
void __cxa_finalize(void* owner);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace TAVI::platform {

// The C++ runtime files every exit handler under an owner, which is normally its library.
inline void addExitHandler(void (*handler)(), void* owner) {
    __cxa_atexit([](void* function) { reinterpret_cast<void (*)()>(function)(); },
                 reinterpret_cast<void*>(handler), owner);
}

// Runs `handler` at exit(), or when this library is unloaded, after its destructor function. Plain
// atexit() does the same, except that ThreadSanitizer's forgets which library asked.
inline void atExit(void (*handler)()) {
    addExitHandler(handler, &__dso_handle);
}

// Runs `handler` as soon as the thread that made this object ends or calls exit(), ahead of every
// key destructor and exit handler. A driver goes on registering exit handlers as it works, so no
// atExit() is sure to come before them all.
//
// The handler runs once in any case: failing that, on the thread that destroys this object or that
// calls exit() first.
//
// Only a thread-storage destructor comes so early: exit() runs those of its caller before the exit
// handlers, and no key destructor at all. The documented way to file one, a thread_local object,
// would keep this library loaded while the thread lives, for the C library holds on to the library
// whose function it is to call: dlclose() would then neither run the destructor nor unmap it. So
// the thread is given a function of the C library's, __cxa_finalize, which runs the exit handlers
// filed under one owner and forgets them, and this object stands for the owner. Its destructor runs
// them too, so that none is left to call into this library once it is gone.
class ThreadEndHook {
public:
    explicit ThreadEndHook(void (*handler)()) {
        addExitHandler(handler, this);
        void* const in_c_library = reinterpret_cast<void*>(__cxa_finalize);
        __cxa_thread_atexit(reinterpret_cast<void (*)(void*)>(in_c_library), this, in_c_library);
    }
    ~ThreadEndHook() { __cxa_finalize(this); }

    ThreadEndHook(const ThreadEndHook&) = delete;
    ThreadEndHook& operator=(const ThreadEndHook&) = delete;
};

}  // namespace TAVI::platform
