/*
 * Buffer uploads, copies, mappings and pixel reads are split here between the application thread's
 * second context and the back end's queue. The entry points check their arguments against the
 * mirrored `BufferData`, then either call the driver at once or record the command. `TakeBuffer`
 * decides whether the direct way is open, and `mLastQueuedTransfer` carries the stamp of queued
 * work from the uploads, copies and reads to the mapping functions. A call that the mirror cannot
 * vouch for is awaited with its own arguments.
 */
#include "plugins/glt20/recorders/buffers.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

using BufferData = ShareState::BufferData;

// What shaders write is always mapped by the context that ran them.
bool IsBackendTarget(GLenum aTarget) {
    return aTarget == GL_TEXTURE_BUFFER || aTarget == GL_TRANSFORM_FEEDBACK_BUFFER ||
           aTarget == GL_SHADER_STORAGE_BUFFER || aTarget == GL_ATOMIC_COUNTER_BUFFER;
}

// The usage values run from 0x88E0 to 0x88EA in three groups of three, with a gap after each
// group. The remainder drops the gaps: 0x88E3 and 0x88E7 both leave 3, while GL_STATIC_DRAW,
// 0x88E4, leaves 0.
bool IsUsage(GLenum aUsage) {
    return aUsage >= GL_STREAM_DRAW && aUsage <= GL_DYNAMIC_COPY && aUsage % 4 != 3;
}

// The second context follows every bind, but not the vertex arrays that hold this one.
void BindInSecondContext(Dispatcher& aDispatcher, GLenum aTarget, const BufferData& aBuffer) {
    if (aTarget == GL_ELEMENT_ARRAY_BUFFER) {
        aDispatcher.Call<Cmd_glBindBuffer>(aTarget, aBuffer.mName);
    }
}

// A context is sure to see another's writes only after it has bound the buffer again.
void Rebind(Dispatcher& aDispatcher, GLenum aTarget, const BufferData& aBuffer) {
    Queued<Cmd_glBindBuffer>(aDispatcher, aTarget, aBuffer.mName);
}

// `aBytes` is how much to copy from `data` when queued; `aArgs` follow the target in the order of
// the command's own arguments.
template <class Cmd, class... A>
void Upload(Dispatcher& aDispatcher, const BufferData& aBuffer, bool aPreferQueue,
            GLsizeiptr aBytes, GLenum aTarget, A... aArgs) {
    // Queued with a copy rather than wait for the back end to finish the last frame.
    if (!aPreferQueue && aTarget != GL_TEXTURE_BUFFER && TakeBuffer(aDispatcher, aTarget, false)) {
        CallHere<Cmd>(aDispatcher, aTarget, aArgs...);
        return Rebind(aDispatcher, aTarget, aBuffer);
    }
    GenSubDataCommand<Cmd>(aDispatcher, {aTarget, aArgs...}, &Cmd::Args::data, aBytes);
    // Without this stamp, a later unsynchronized mapping could overtake the upload.
    NoteQueuedTransfer(aDispatcher, aTarget);
}

}  // namespace

void NoteQueuedTransfer(Dispatcher& aDispatcher, GLenum aTarget) {
    if (BufferData* buffer = aDispatcher.GetState()->GetBuffer(aTarget)) {
        buffer->mLastQueuedTransfer = aDispatcher.GetBackend()->GetUseStamp();
    }
}

bool TakeBuffer(Dispatcher& aDispatcher, GLenum aTarget, bool aMayWaitForReplay) {
    const BufferData* buffer = aDispatcher.GetState()->GetBuffer(aTarget);
    if (!buffer || buffer->mDeleted) return false;
    // Asked before the bind, so that a refusal leaves the second context's bindings alone.
    if (!IsOutOfUse(aDispatcher, buffer->mFirstBound, aMayWaitForReplay)) return false;
    BindInSecondContext(aDispatcher, aTarget, *buffer);
    return true;
}

bool BeginMapping(Dispatcher& aDispatcher, GLenum aTarget, GLbitfield aAccess) {
    const BufferData* buffer = aDispatcher.GetState()->GetBuffer(aTarget);
    if (!buffer || buffer->mDeleted || IsBackendTarget(aTarget)) return false;
    // The application keeps clear of what earlier draws read, unless it drops the whole storage.
    const bool is_unsynchronized =
        (aAccess & GL_MAP_UNSYNCHRONIZED_BIT) != 0 && (aAccess & GL_MAP_INVALIDATE_BUFFER_BIT) == 0;
    // Write access with only the unsynchronized bit maps at once, even while a draw from the
    // buffer is queued. With a transfer still pending, or with the invalidate bit added, the
    // buffer must be out of use first.
    if (!is_unsynchronized || aDispatcher.GetBackend()->IsPending(buffer->mLastQueuedTransfer)) {
        return TakeBuffer(aDispatcher, aTarget);
    }
    BindInSecondContext(aDispatcher, aTarget, *buffer);
    return true;
}

bool ResumeMapping(Dispatcher& aDispatcher, GLenum aTarget) {
    const BufferData* buffer = aDispatcher.GetState()->GetBuffer(aTarget);
    if (!buffer || buffer->mDeleted || !buffer->mMappedDirectly) return false;
    Backend& backend = *aDispatcher.GetBackend();
    // A transfer recorded during the mapping has to meet the buffer still mapped, as it would in
    // call order. Were the mapping ended first, that transfer would succeed instead of failing.
    if (backend.IsPending(buffer->mLastQueuedTransfer)) backend.FlushAndWait();
    BindInSecondContext(aDispatcher, aTarget, *buffer);
    Rebind(aDispatcher, aTarget, *buffer);
    return true;
}

template <>
void GenernalEglGlesInternal<Cmd_glBufferData>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                     GLsizeiptr aSize, const void* aData,
                                                     GLenum aUsage) {
    const State& state = *aDispatcher.GetState();
    BufferData* buffer = state.GetBuffer(aTarget);
    // Leaves before the mirror changes, so a call that the driver rejects does not disturb the
    // recorded size and usage.
    if (!buffer || aSize < 0 || !IsUsage(aUsage)) {
        return Awaited<Cmd_glBufferData>(aDispatcher, aTarget, aSize, aData, aUsage);
    }
    const bool repeats = state.CountBufferData(*buffer);
    const bool is_streamed = aData && state.CountBufferSubData(*buffer);
    // A driver may take a bind of what is bound already for no change, and go on drawing from
    // storage that another context has replaced.
    const bool replaces_storage = !aDispatcher.GetBackend()->IsUnused(buffer->mFirstBound) &&
                                  (buffer->mSize != aSize || buffer->mUsage != aUsage || !aData);
    buffer->mSize = aSize;
    buffer->mUsage = aUsage;
    // New storage ends a mapping, so a later unmap must not be taken for one of the second
    // context.
    buffer->mMappedDirectly = false;
    Upload<Cmd_glBufferData>(aDispatcher, *buffer, repeats || is_streamed || replaces_storage,
                             aSize, aTarget, aSize, aData, aUsage);
}

template <>
void GenernalEglGlesInternal<Cmd_glBufferSubData>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                        GLintptr aOffset, GLsizeiptr aSize,
                                                        const void* aData) {
    const State& state = *aDispatcher.GetState();
    BufferData* buffer = state.GetBuffer(aTarget);
    // Subtracting avoids the overflow that offset plus size could cause. With 100 bytes stored, 8
    // bytes at offset 96 exceed the 4 left and are awaited; offset 120 gives -20, which refuses
    // even an empty write.
    if (!buffer || aOffset < 0 || aSize < 0 || aSize > buffer->mSize - aOffset) {
        return Awaited<Cmd_glBufferSubData>(aDispatcher, aTarget, aOffset, aSize, aData);
    }
    const bool is_streamed = state.CountBufferSubData(*buffer);
    state.CountBufferData(*buffer);
    Upload<Cmd_glBufferSubData>(aDispatcher, *buffer, is_streamed, aSize, aTarget, aOffset, aSize,
                                aData);
}

template <>
void GenernalEglGlesInternal<Cmd_glCopyBufferSubData>::Call(Dispatcher& aDispatcher, GLenum aFrom,
                                                            GLenum aTo, GLintptr aFromOffset,
                                                            GLintptr aToOffset, GLsizeiptr aSize) {
    Queued<Cmd_glCopyBufferSubData>(aDispatcher, aFrom, aTo, aFromOffset, aToOffset, aSize);
    // Both ends are stamped, since a mapping of the source would make the copy fail just as one of
    // the destination would.
    NoteQueuedTransfer(aDispatcher, aFrom);
    NoteQueuedTransfer(aDispatcher, aTo);
}

template <>
void GenernalEglGlesInternal<Cmd_glReadPixels>::Call(Dispatcher& aDispatcher, GLint aX, GLint aY,
                                                     GLsizei aWidth, GLsizei aHeight,
                                                     GLenum aFormat, GLenum aType, void* aPixels) {
    QueuedWithAddress<Cmd_glReadPixels>(aDispatcher, aX, aY, aWidth, aHeight, aFormat, aType,
                                        aPixels);
    const State& state = *aDispatcher.GetState();
    // With a pack buffer, `aPixels` is an offset and the read can stay queued. Otherwise the
    // driver writes to the application's memory, which must be filled before this returns.
    if (state.GetBuffer(GL_PIXEL_PACK_BUFFER) && HasSurePixelBuffers(state)) {
        NoteQueuedTransfer(aDispatcher, GL_PIXEL_PACK_BUFFER);
    } else {
        aDispatcher.GetBackend()->FlushAndWait();
    }
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
