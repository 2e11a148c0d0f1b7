#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "plugins/glt/memory_copy.h"
#include "plugins/glt/thread_record.h"

// The call classes of wrappers.table. Each takes the thread's record, the driver's function and the
// call's arguments. The threaded halves are out of line, and shared by all entry points of one
// signature, which leaves the direct half a test and a jump.
namespace TAVI::glt {

// Keeps the arguments from taking part in deduction: the driver's function fixes their types.
template <class T>
using Arg = std::type_identity_t<T>;

// Whether the driver can be given the argument after the call has returned.
template <class T>
inline constexpr bool kIsValue = !std::is_pointer_v<T> || std::is_same_v<T, GLsync>;

// Whether the argument points at memory that the driver reads. EGL's handles are `void*`.
template <class T>
inline constexpr bool kIsInput = !kIsValue<T> && !std::is_same_v<T, void*>;

// For an extension's form of a core function: the core function wherever the driver has it.
template <class Entry, class Core>
typename Entry::Function* driverFunction(const GLTTLS& tls) {
    if constexpr (!std::is_void_v<Core>) {
        if (void* core = tls.gl_hooks[Core::index]; isImplemented(core)) return Entry::cast(core);
    }
    return tls.function<Entry>();
}

// Around an EGL call: the driver's EGL debug messages of the call reach the program as it ends, on
// this thread. Nothing for a GL call.
template <class Entry>
struct EglCall {
    explicit EglCall(GLTTLS& /*tls*/) {}
};

template <class Entry>
requires(Entry::list == List::egl) struct EglCall<Entry> : EglMessages::Call {
    explicit EglCall(GLTTLS& tls) : Call(tls.egl_messages) {}
};

template <class R, class... A>
[[gnu::noinline]] void postCall(GLTWorker& worker, R (*driver)(A...), Arg<A>... args) {
    worker.post([driver, args...] { driver(args...); });
}

template <class R, class... A>
[[gnu::noinline]] R waitForCall(GLTWorker& worker, R (*driver)(A...), Arg<A>... args) {
    return worker.call([driver, args...] { return driver(args...); });
}

template <class R, class... A>
R callingThread(GLTTLS& /*tls*/, R (*driver)(A...), Arg<A>... args) {
    return driver(args...);
}

template <class R, class... A>
R waited(GLTTLS& tls, R (*driver)(A...), Arg<A>... args) {
    return tls.threaded ? waitForCall(*tls.worker, driver, args...) : driver(args...);
}

// For a pointer that the driver keeps without reading through it.
template <class... A>
void deferredWithPointer(GLTTLS& tls, void (*driver)(A...), Arg<A>... args) {
    tls.threaded ? postCall(*tls.worker, driver, args...) : driver(args...);
}

template <class... A>
void deferred(GLTTLS& tls, void (*driver)(A...), Arg<A>... args) {
    static_assert((kIsValue<A> && ...), "a deferred call's memory must be copied");
    deferredWithPointer(tls, driver, args...);
}

// Runs `body` on the thread that holds the application's context, after all that is queued.
template <class Body>
auto inContext(GLTTLS& tls, Body body) {
    return tls.threaded ? tls.worker->call(body) : body();
}

// The same without waiting.
template <class Body>
void laterInContext(GLTTLS& tls, Body body) {
    tls.threaded ? tls.worker->post(std::move(body)) : body();
}

// Makes buffer or texture names on the calling thread. No queued bind can take one of them, in any
// context of the share group: bindName() waits for those that may.
inline void generateNames(GLTTLS& tls, void (*driver)(GLsizei, GLuint*), TakenNames& kind,
                          GLsizei n, GLuint* names) {
    driver(n, names);
    for (const GLuint name : tls.state->names(n, names)) kind.add(name);
}

// A bind that may take a name of the application's own choosing has taken it when it returns, so
// that no thread of the share group is handed that name by the driver in the meantime.
template <class... A>
void bindName(GLTTLS& tls, void (*driver)(A...), Arg<A>... args) {
    if (std::exchange(tls.state->bind_may_take_name, false)) return waited(tls, driver, args...);
    deferred(tls, driver, args...);
}

// A program or shader query runs in the sc context while the worker may still be writing the same
// objects, which the driver does not allow; it waits for the calls that write them.
template <class R, class... A>
R programQuery(GLTTLS& tls, R (*driver)(A...), Arg<A>... args) {
    if (std::exchange(tls.program_writes_queued, false) && tls.threaded) inContext(tls, [] {});
    return driver(args...);
}

template <class... A>
const void* pointerAmong(A... args) {
    static_assert((kIsInput<A> + ...) == 1, "which pointer is to be copied?");
    const void* found = nullptr;
    const auto look = [&found]<class T>([[maybe_unused]] T arg) {
        if constexpr (kIsInput<T>) found = arg;
    };
    (look(args), ...);
    return found;
}

template <class T>
T withPointer(T arg, [[maybe_unused]] void* pointer) {
    if constexpr (kIsInput<T>) return static_cast<T>(pointer);
    return arg;
}

// The classes below are for threaded mode only.

// Posts the call with a copy of `range` behind its one pointer. A result is EGL_TRUE.
template <class R, class... A>
[[gnu::noinline]] R copied(GLTTLS& tls, R (*driver)(A...), ByteRange range, Arg<A>... args) {
    GLTWorker& worker = *tls.worker;
    std::optional<Block> copy = gltMemoryCopy(worker, pointerAmong(args...), range);
    if (!copy) return waitForCall(worker, driver, args...);
    worker.post([driver, heap = std::move(copy->heap), ... passed = withPointer(args, copy->data)] {
        driver(passed...);
    });
    return static_cast<R>(EGL_TRUE);
}

}  // namespace TAVI::glt
