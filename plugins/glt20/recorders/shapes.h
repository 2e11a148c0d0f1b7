#pragma once

#include <array>
#include <cstring>
#include <type_traits>

#include "plugins/glt20/recorders/recorders.h"
#include "tables/byte_range.h"

// The common ways of dealing with a call, which the "shape" column of recorders.table names. A GL
// recorder comes to its shape only when there is a back end to record for.
namespace GLT20::Sorrelby::DispatcherImpl {

// A record and the array behind it take no more than this, a quarter of a command buffer.
inline constexpr size_t kInlineLimit = 1024;

template <size_t N>
[[gnu::always_inline]] inline void CopyEnds(std::byte* aTo, const std::byte* aFrom, size_t aBytes) {
    std::array<std::byte, N> first;
    std::array<std::byte, N> last;
    __builtin_memcpy(first.data(), aFrom, N);
    __builtin_memcpy(last.data(), aFrom + aBytes - N, N);
    __builtin_memcpy(aTo, first.data(), N);
    __builtin_memcpy(aTo + aBytes - N, last.data(), N);
}

// Copies the array of a call, most often a vector or a matrix of a few dozen bytes. From 4 to 64
// bytes it takes the first and the last N of them, which overlap where the size is not 2 N,
// without the library call and its look at the size.
[[gnu::always_inline]] inline void CopyArray(void* aTo, const void* aFrom, size_t aBytes) {
    auto* to = static_cast<std::byte*>(aTo);
    const auto* from = static_cast<const std::byte*>(aFrom);
    if (aBytes < 4 || aBytes > 64) [[unlikely]] {
        std::memcpy(aTo, aFrom, aBytes);
    } else if (aBytes < 8) {
        CopyEnds<4>(to, from, aBytes);
    } else if (aBytes < 16) {
        CopyEnds<8>(to, from, aBytes);
    } else if (aBytes <= 32) {
        CopyEnds<16>(to, from, aBytes);
    } else {
        CopyEnds<32>(to, from, aBytes);
    }
}

template <class Params>
inline constexpr int kPointerCount = 0;
template <class... A>
inline constexpr int kPointerCount<TAVI::TypeList<A...>> = (0 + ... + std::is_pointer_v<A>);

// What must hold of a call that is made after its caller has gone on.
template <class Cmd, int Pointers>
inline constexpr bool kCanBeDeferred =
    std::is_void_v<typename Cmd::ReturnType>&& kPointerCount<typename Cmd::Entry::Params> ==
    Pointers;

template <class Cmd, class... A>
[[gnu::noinline, gnu::cold]] void QueuedInNewBuffer(Backend& aBackend, A... aArgs) {
    aBackend.MakeRoom(sizeof(Cmd));
    aBackend.Place<Cmd>({aArgs...});
}

// The buffer's room is looked at first, so that the call that makes room comes last: the path of a
// record that fits then makes no call and keeps the arguments where they came. `Pointers` is 1 for
// a call whose pointer is an address that the driver only stores.
template <class Cmd, int Pointers = 0, class... A>
[[gnu::always_inline]] inline void Queued(Dispatcher& aDispatcher, A... aArgs) {
    static_assert(kCanBeDeferred<Cmd, Pointers>);
    Backend& backend = *aDispatcher.GetBackend();
    if (!backend.HasRoomFor<Cmd>()) [[unlikely]] {
        return QueuedInNewBuffer<Cmd>(backend, aArgs...);
    }
    backend.Place<Cmd>({aArgs...});
}

// For a call whose pointer is a handle, or an address that the driver only stores.
template <class Cmd, class... A>
void QueuedWithAddress(Dispatcher& aDispatcher, A... aArgs) {
    static_assert(kCanBeDeferred<Cmd, 1>);
    aDispatcher.GetBackend()->Place<Cmd>({aArgs...});
}

inline void PlaceDebugMark(Dispatcher& aDispatcher, DebugOutput::Mark aMark, uint32_t aCount) {
    DebugOutput& debug = aDispatcher.GetState()->Debug();
    aDispatcher.GetBackend()->Place<Cmd_DebugMessages>(
        {&debug, static_cast<uint32_t>(aMark), aCount});
    debug.NoteMarked(aCount);
}

// Follows each call while debug output keeps its log by marks: the messages that the call raised
// on this thread take their place after those of the calls recorded before.
inline void MarkDebugMessages(Dispatcher& aDispatcher) {
    DebugOutput& debug = aDispatcher.GetState()->Debug();
    if (!debug.IsLogging()) return;
    if (const uint32_t raised = debug.Unmarked()) {
        PlaceDebugMark(aDispatcher, DebugOutput::Mark::Append, raised);
    }
}

// A call made on this thread and then recorded. Its two halves raise the same messages, which
// count once: those of the replayed half or, if it raises none, those of this one.
template <class Here, class Recorded>
void InBothContexts(Dispatcher& aDispatcher, Here aHere, Recorded aRecorded) {
    if (!aDispatcher.GetState()->Debug().IsLogging()) [[likely]] {
        aHere();
        return aRecorded();
    }
    MarkDebugMessages(aDispatcher);
    aHere();
    const uint32_t raised = aDispatcher.GetState()->Debug().Unmarked();
    if (raised != 0) PlaceDebugMark(aDispatcher, DebugOutput::Mark::Begin, 0);
    aRecorded();
    if (raised != 0) PlaceDebugMark(aDispatcher, DebugOutput::Mark::Twins, raised);
}

// For state that direct calls depend on: the second context gets it too.
template <class Cmd, class... A>
void QueuedAndDirect(Dispatcher& aDispatcher, A... aArgs) {
    InBothContexts(
        aDispatcher, [&] { aDispatcher.Call<Cmd>(aArgs...); },
        [&] { Queued<Cmd>(aDispatcher, aArgs...); });
}

template <class Cmd, class... A>
auto Awaited(Dispatcher& aDispatcher, A... aArgs) {
    return aDispatcher.GetBackend()->Await<Cmd>({aArgs...});
}

// Keeps an error that the second context raised for a call made there alone. glGetError answers
// the first error in call order, so the back end is asked, in its turn, which error it had by then.
// Later errors are lost, as they are to a driver that keeps one.
inline void HoldError(Dispatcher& aDispatcher, GLenum aError) {
    State& state = *aDispatcher.GetState();
    if (!state.HoldError(aError)) return;
    Backend* backend = aDispatcher.GetBackend();
    if (backend && backend->MayError()) {
        state.AskErrorBeforeHeld(backend->Place<Cmd_glGetError>({})->result);
    }
}

// Makes a GL call of the application's in the second context only, keeping its error in order.
template <class Cmd, class... A>
auto CallHere(Dispatcher& aDispatcher, A... aArgs) {
    if constexpr (std::is_void_v<typename Cmd::ReturnType>) {
        aDispatcher.Call<Cmd>(aArgs...);
        HoldError(aDispatcher, aDispatcher.Call<Cmd_glGetError>());
    } else {
        const auto result = aDispatcher.Call<Cmd>(aArgs...);
        HoldError(aDispatcher, aDispatcher.Call<Cmd_glGetError>());
        return result;
    }
}

template <class Cmd>
inline constexpr bool kIsGl = Cmd::Entry::list == TAVI::List::gl;

// For a call whose errors this thread can tell before it records it. One that GL takes can raise
// none on the back end, so glGetError need not wait for it; one that GL refuses changes nothing,
// and is made here alone, where it raises its error in call order.
template <class Cmd, class... A>
[[gnu::noinline, gnu::cold]] void CheckedInNewBuffer(Backend& aBackend, A... aArgs) {
    aBackend.MakeRoom(sizeof(Cmd));
    aBackend.PlaceWithoutError<Cmd>({aArgs...});
}

template <class Cmd, int Pointers = 0, class... A>
[[gnu::always_inline]] inline void Checked(Dispatcher& aDispatcher, State::Verdict aVerdict,
                                           A... aArgs) {
    static_assert(kCanBeDeferred<Cmd, Pointers>);
    if (aVerdict == State::Verdict::kAccepted) [[likely]] {
        Backend& backend = *aDispatcher.GetBackend();
        if (!backend.HasRoomFor<Cmd>()) [[unlikely]] {
            return CheckedInNewBuffer<Cmd>(backend, aArgs...);
        }
        backend.PlaceWithoutError<Cmd>({aArgs...});
    } else if (aVerdict == State::Verdict::kRefused) {
        CallHere<Cmd>(aDispatcher, aArgs...);
    } else {
        Queued<Cmd, Pointers>(aDispatcher, aArgs...);
    }
}

// The same for a call whose pointer is an address that the driver only stores.
template <class Cmd, class... A>
void CheckedWithAddress(Dispatcher& aDispatcher, State::Verdict aVerdict, A... aArgs) {
    Checked<Cmd, 1>(aDispatcher, aVerdict, aArgs...);
}

// The same for state that direct calls depend on: the second context gets it too.
template <class Cmd, class... A>
void CheckedInBoth(Dispatcher& aDispatcher, State::Verdict aVerdict, A... aArgs) {
    if (aVerdict == State::Verdict::kRefused) return CallHere<Cmd>(aDispatcher, aArgs...);
    InBothContexts(
        aDispatcher, [&] { aDispatcher.Call<Cmd>(aArgs...); },
        [&] { Checked<Cmd>(aDispatcher, aVerdict, aArgs...); });
}

template <class Cmd, class... A>
auto Direct(Dispatcher& aDispatcher, A... aArgs) {
    if constexpr (kIsGl<Cmd>) return CallHere<Cmd>(aDispatcher, aArgs...);
    return aDispatcher.Call<Cmd>(aArgs...);
}

template <class Cmd, class... A>
auto Drained(Dispatcher& aDispatcher, A... aArgs) {
    if (Backend* backend = aDispatcher.GetBackend()) backend->FlushAndWait();
    if constexpr (kIsGl<Cmd>) return CallHere<Cmd>(aDispatcher, aArgs...);
    return aDispatcher.Call<Cmd>(aArgs...);
}

template <class Cmd, class... A>
void Doubled(Dispatcher& aDispatcher, A... aArgs) {
    InBothContexts(
        aDispatcher, [&] { aDispatcher.Call<Cmd>(aArgs...); },
        [&] { Awaited<Cmd>(aDispatcher, aArgs...); });
}

// A call while debug output is on. Its messages reach the application's callback before it returns,
// or take their place in the log.
template <class Body>
[[gnu::noinline]] auto WithDebugOutput(Dispatcher& aDispatcher, Body aBody) {
    const auto finish = [&] {
        DebugOutput& debug = aDispatcher.GetState()->Debug();
        if (debug.IsLogging()) return MarkDebugMessages(aDispatcher);
        aDispatcher.GetBackend()->FlushAndWait();
        debug.Deliver();
    };
    if constexpr (std::is_void_v<decltype(aBody())>) {
        aBody();
        finish();
    } else {
        const auto result = aBody();
        finish();
        return result;
    }
}

template <class Cmd, class... A>
auto Own(Dispatcher& aDispatcher, A... aArgs) {
    return GenernalEglGlesInternal<Cmd>::Call(aDispatcher, aArgs...);
}

// What GenSubDataCommand does when the array does not go behind the record.
template <class Cmd, class T>
[[gnu::noinline]] void PlaceWithoutInlineArray(Dispatcher& aDispatcher, typename Cmd::Args aArgs,
                                               T* Cmd::Args::*aArray, uint64_t aBytes) {
    Backend& backend = *aDispatcher.GetBackend();
    void* copy = nullptr;
    if (aArgs.*aArray && aBytes != 0) {
        copy = aDispatcher.Allocate(aBytes);
        if (!copy) return backend.Await<Cmd>(aArgs);
        aArgs.*aArray = static_cast<T*>(std::memcpy(copy, aArgs.*aArray, aBytes));
    }
    backend.Place<Cmd>(aArgs);
    if (copy) backend.NoteCopy(copy, aBytes);
    aDispatcher.RecycleFrameMemoryIfFull();
}

// The array goes behind the record. It fits there.
template <class Cmd, class T>
[[gnu::always_inline]] inline void PlaceWithInlineArray(Backend& aBackend,
                                                        const typename Cmd::Args& aArgs,
                                                        T* Cmd::Args::*aArray, uint64_t aBytes) {
    T* const array = aArgs.*aArray;
    Cmd* record = aBackend.Place<Cmd>(aArgs, aBytes);
    void* copy = record + 1;
    record->args.*aArray = static_cast<T*>(copy);
    CopyArray(copy, array, aBytes);
}

template <class Cmd, class T>
[[gnu::noinline, gnu::cold]] void PlaceInNewBuffer(Backend& aBackend, typename Cmd::Args aArgs,
                                                   T* Cmd::Args::*aArray, uint64_t aBytes) {
    aBackend.MakeRoom(sizeof(Cmd) + aBytes);
    PlaceWithInlineArray<Cmd>(aBackend, aArgs, aArray, aBytes);
}

// Queues a call with a copy of the array that one of its arguments points at: behind the record, or
// else in frame memory. Awaits the call when no copy can be made.
template <class Cmd, class T>
[[gnu::always_inline]] inline void GenSubDataCommand(Dispatcher& aDispatcher,
                                                     const typename Cmd::Args& aArgs,
                                                     T* Cmd::Args::*aArray, uint64_t aBytes) {
    static_assert(kCanBeDeferred<Cmd, 1>);
    T* const array = aArgs.*aArray;
    if (!array || aBytes == 0 || aBytes > kInlineLimit - sizeof(Cmd)) [[unlikely]] {
        return PlaceWithoutInlineArray<Cmd>(aDispatcher, aArgs, aArray, aBytes);
    }
    Backend& backend = *aDispatcher.GetBackend();
    if (!backend.HasRoomFor<Cmd>(aBytes)) [[unlikely]] {
        return PlaceInNewBuffer<Cmd>(backend, aArgs, aArray, aBytes);
    }
    PlaceWithInlineArray<Cmd>(backend, aArgs, aArray, aBytes);
}

// The same by the number of values in the array. A negative number has the call awaited. So has a
// very large one: a driver stops at the end of a uniform array, and the memory may end there too.
template <class Cmd, class T>
[[gnu::always_inline]] inline void Copied(Dispatcher& aDispatcher, const typename Cmd::Args& aArgs,
                                          T* Cmd::Args::*aArray, int64_t aValues) {
    constexpr uint64_t kLongest = 64 << 10;
    const uint64_t bytes = TAVI::arrayBytes(aValues, sizeof(T));
    GenSubDataCommand<Cmd>(aDispatcher, aArgs, aArray, bytes > kLongest ? TAVI::kTooLarge : bytes);
}

// Copied, for a call whose errors this thread can tell before it records it, as Checked's are.
template <class Cmd, class T, class... A>
void CheckedCopied(Dispatcher& aDispatcher, State::Verdict aVerdict, T* Cmd::Args::*aArray,
                   int64_t aValues, A... aArgs) {
    if (aVerdict == State::Verdict::kRefused) return CallHere<Cmd>(aDispatcher, aArgs...);
    Backend& backend = *aDispatcher.GetBackend();
    const bool may_have_erred = backend.MayHaveErred();
    Copied<Cmd>(aDispatcher, {aArgs...}, aArray, aValues);
    if (aVerdict == State::Verdict::kAccepted) backend.KeepMayError(may_have_erred);
}

// Runs EGL calls of the engine's own on this thread within a GL call, so that eglGetError still
// answers for the application's last EGL call.
template <class Function>
auto KeepingEglError(Dispatcher& aDispatcher, Function aFunction) {
    const EGLint owed =
        aDispatcher.HasPendingEglError() ? EGL_SUCCESS : aDispatcher.Call<Cmd_eglGetError>();
    const auto result = aFunction();
    aDispatcher.Call<Cmd_eglGetError>();
    if (owed != EGL_SUCCESS) aDispatcher.SetEglError(owed);
    return result;
}

// Has the driver call the application's callback while debug output is off, and otherwise relay its
// messages: to the callback or the log at the end of each call while output is synchronous or there
// is a callback, and to the log by marks while asynchronous output has none. Follows each change of
// the callback and of the two switches.
void RouteDebugOutput(Dispatcher& aDispatcher);

// Before a question about the log: every message of the calls made so far is in it.
void CollectDebugLog(Dispatcher& aDispatcher);

// glEnable and its kin. The second context reports errors of its own, so it needs debug output too.
template <class Cmd, class... Index>
void DoEanbleDisable(Dispatcher& aDispatcher, GLenum aCapability, Index... aIndex) {
    const bool is_known = State::MayBeCapability(aCapability);
    if (!is_known) return CallHere<Cmd>(aDispatcher, aCapability, aIndex...);
    const bool is_debug =
        aCapability == GL_DEBUG_OUTPUT || aCapability == GL_DEBUG_OUTPUT_SYNCHRONOUS;
    if constexpr (sizeof...(Index) == 0) {
        // GL refuses only a capability that it does not have.
        if (!is_debug && aDispatcher.GetState()->IsCoreCapability(aCapability)) {
            return Checked<Cmd>(aDispatcher, State::Verdict::kAccepted, aCapability);
        }
    }
    if (!is_debug) return Queued<Cmd>(aDispatcher, aCapability, aIndex...);
    QueuedAndDirect<Cmd>(aDispatcher, aCapability, aIndex...);
    RouteDebugOutput(aDispatcher);
}

// Notes whether the last link of a program succeeded, which the program's every context sees, which
// arrays the new executable reads, and how many values each of its uniform locations has.
inline void NoteLink(Dispatcher& aDispatcher, GLuint aProgram) {
    const auto get_programiv = [&](auto... aArgs) {
        aDispatcher.Call<Cmd_glGetProgramiv>(aArgs...);
    };
    aDispatcher.GetState()->GetShareState().mPrograms.noteLink(
        aProgram, [&](GLuint aName) { return aDispatcher.Call<Cmd_glIsProgram>(aName); },
        get_programiv, [&](auto... aArgs) { aDispatcher.Call<Cmd_glGetActiveAttrib>(aArgs...); },
        [&](auto... aArgs) { return aDispatcher.Call<Cmd_glGetAttribLocation>(aArgs...); },
        [&](GLuint aLinked) {
            return TAVI::uniformValues(
                aLinked, get_programiv,
                [&](auto... aArgs) { aDispatcher.Call<Cmd_glGetActiveUniform>(aArgs...); },
                [&](auto... aArgs) {
                    return aDispatcher.Call<Cmd_glGetUniformLocation>(aArgs...);
                });
        });
}

// glLinkProgram and glProgramBinary: the program is linked in the application's context.
template <class Cmd, class... A>
void Linked(Dispatcher& aDispatcher, GLuint aProgram, A... aArgs) {
    Awaited<Cmd>(aDispatcher, aProgram, aArgs...);
    NoteLink(aDispatcher, aProgram);
}

template <class Cmd, class... A>
GLuint CreateShaderProgram(Dispatcher& aDispatcher, A... aArgs) {
    const GLuint program = Awaited<Cmd>(aDispatcher, aArgs...);
    aDispatcher.GetState()->GetShareState().mPrograms.add(program);
    NoteLink(aDispatcher, program);
    return program;
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
