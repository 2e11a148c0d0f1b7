#pragma once

#include "plugins/glt20/recorders/shapes.h"

// The contents of buffers. The application thread reads and writes a buffer itself, in its second
// context, while nothing recorded can still use that buffer; otherwise the back end does, in order.
namespace GLT20::Sorrelby::DispatcherImpl {

// Whether nothing recorded can still use an object first bound at that stamp. This may have the
// second context wait for the last swap's fence; with `aMayWaitForReplay` false, not until the
// back end has made it.
inline bool IsOutOfUse(Dispatcher& aDispatcher, UseStamp aFirstBound,
                       bool aMayWaitForReplay = true) {
    Backend& backend = *aDispatcher.GetBackend();
    if (backend.IsUnused(aFirstBound)) return true;
    // Only the wait for the fence calls EGL, and keeping the EGL error costs two calls.
    if (!backend.IsQuietSinceSwap()) return false;
    if (!aMayWaitForReplay && !backend.IsSwapFenceMade()) return false;
    return KeepingEglError(aDispatcher, [&] { return backend.IsOutOfUse(aFirstBound); });
}

// Before GLES 3 only an extension has pixel buffers. A driver without it has refused the bind, and
// reads and writes the application's memory instead.
inline bool HasSurePixelBuffers(const State& aState) {
    return aState.GetVersion() >= 30;
}

// Follows a record that reads or writes the buffer bound to `aTarget`, and that would fail if it
// found that buffer mapped.
void NoteQueuedTransfer(Dispatcher& aDispatcher, GLenum aTarget);

// Whether the buffer bound to `aTarget` is out of use. If so, the second context has it bound
// there.
bool TakeBuffer(Dispatcher& aDispatcher, GLenum aTarget, bool aMayWaitForReplay = true);

// The same for a mapping with these access bits.
bool BeginMapping(Dispatcher& aDispatcher, GLenum aTarget, GLbitfield aAccess);

// Whether the buffer bound to `aTarget` is mapped in the second context. If so, that context has it
// bound there, and the back end will bind it anew to see what has been written.
bool ResumeMapping(Dispatcher& aDispatcher, GLenum aTarget);

template <class Cmd, class... A>
void* MapBuffer(Dispatcher& aDispatcher, GLenum aTarget, A... aArgs) {
    GLbitfield access = GL_MAP_WRITE_BIT;
    if constexpr (std::is_same_v<Cmd, Cmd_glMapBufferRange>) {
        access = typename Cmd::Args{aTarget, aArgs...}.access;
    }
    if (!BeginMapping(aDispatcher, aTarget, access)) {
        return Awaited<Cmd>(aDispatcher, aTarget, aArgs...);
    }
    void* memory = CallHere<Cmd>(aDispatcher, aTarget, aArgs...);
    if (memory) aDispatcher.GetState()->GetBuffer(aTarget)->mMappedDirectly = true;
    return memory;
}

// A mapping is flushed and ended in the context that made it.
template <class Cmd, class... A>
auto GenForBufferRebinding(Dispatcher& aDispatcher, GLenum aTarget, A... aRange) {
    if (!ResumeMapping(aDispatcher, aTarget)) return Awaited<Cmd>(aDispatcher, aTarget, aRange...);
    constexpr bool kUnmaps = sizeof...(A) == 0;
    if constexpr (kUnmaps) aDispatcher.GetState()->GetBuffer(aTarget)->mMappedDirectly = false;
    return CallHere<Cmd>(aDispatcher, aTarget, aRange...);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
