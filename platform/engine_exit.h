#pragma once

#include <chrono>

// How an engine that calls the driver from threads of its own ends, in the order in which things
// happen. Both engines keep to it; each says what it does at each step.
//
// A thread that ends:
//  1. Its thread-storage destructors run before any key destructor: the engine's ThreadEndHook has
//     what the thread has queued run.
//  2. Key destructors run in key order. The host's comes first, and its thread-exit broadcast
//     reaches the engine, which ends the thread's engine thread once it has run the rest. What
//     needs the host's object gone from the thread word is left to a key of the engine's, made
//     later.
//
// exit(), on whichever thread calls it:
//  1. That thread's thread-storage destructors run before any exit handler: its queued work runs.
//  2. Exit handlers run, the latest filed first. The driver files its own as it works, when it
//     starts, when it sets a context up and later, so no single handler of ours is sure to come
//     before them all. An engine therefore files its rest handler again at the first object of
//     each kind that it makes (FirstOfKind) and after each context that it has the driver make
//     (RestAtExit), each time ahead of every handler filed until then. The handler brings
//     every engine thread to rest, so that none is inside the driver when the driver's handlers
//     run, waiting for each no longer than kExitPatience and only once in vain. It frees nothing:
//     other threads and later handlers may go on calling, and their calls go to the driver
//     directly.
//  3. No key destructor runs, and neither static objects nor the library's destructor do more.
//
// dlclose, when no thread is calling:
//  1. The library's destructor de-initialises the engine, which ends every engine thread once it
//     has run its work, and deletes its keys.
//  2. Then the exit handlers filed under this library run, and find nothing to do.
//
// fork(): the engine's fork handlers (ForkWatch) hold its process-wide locks across the fork, so
// that the child finds them free, and give the forking thread its context back for the child,
// where it is the only thread. The engine threads are not in the child: nothing there waits for
// them or joins them, and their objects are left alone, since their locks may be held.
namespace TAVI::platform {

// How long exit() waits for one engine thread, which may be blocked in the driver for good.
inline constexpr std::chrono::seconds kExitPatience{5};

// An engine's rest handler as filed after each context that the engine has the driver make. Each
// filing takes the place of the last, so that a process that makes many contexts files no more
// handlers than its driver does. For any thread; the handler must do nothing when it has run
// before.
class RestAtExit {
public:
    constexpr explicit RestAtExit(void (*rest)()) : rest_(rest) {}
    // Forgets the filing, at unload, so that no handler is left to call into this library.
    ~RestAtExit();

    RestAtExit(const RestAtExit&) = delete;
    RestAtExit& operator=(const RestAtExit&) = delete;

    // Files the handler again, ahead of every handler filed until now.
    void fileAgain();

private:
    static void run(void* self);
    void forget();

    void (*const rest_)();
};

// The first object of one kind that an engine makes. The engine's lock guards it.
class FirstOfKind {
public:
    // Files `rest` to run at exit(), or at unload after the library's destructor, the first time
    // it is called.
    void fileRestAtExit(void (*rest)());

private:
    bool seen_ = false;
};

// An engine's fork handlers, filed once for each load of the library.
class ForkWatch {
public:
    void file(void (*prepare)(), void (*parent)(), void (*child)());

private:
    bool filed_ = false;
};

}  // namespace TAVI::platform
