#pragma once

#include "plugins/glt20/recorders/buffers.h"
#include "plugins/glt20/recorders/value_counts.h"

// Texture images are never copied. The application thread uploads them itself, in its second
// context, while nothing recorded can still use the texture; otherwise it waits for the back end.
namespace GLT20::Sorrelby::DispatcherImpl {

// The texture bound to `aTarget`, unless it is one that only the back end uploads.
ShareState::TextureData* DirectUploadCandidate(Dispatcher& aDispatcher, GLenum aTarget);

// Follows a direct upload. Null when the upload has been finished instead.
EGLSyncKHR CreateUploadFence(Dispatcher& aDispatcher);

template <class Cmd, class... A>
void UploadTexture(Dispatcher& aDispatcher, const ShareState::TextureData* aCandidate,
                   GLenum aTarget, A... aArgs) {
    Backend& backend = *aDispatcher.GetBackend();
    const State& state = *aDispatcher.GetState();
    const bool from_buffer = state.GetBuffer(GL_PIXEL_UNPACK_BUFFER) != nullptr;
    if (from_buffer && HasSurePixelBuffers(state)) {
        backend.Place<Cmd>({aTarget, aArgs...});
        return NoteQueuedTransfer(aDispatcher, GL_PIXEL_UNPACK_BUFFER);
    }
    if (from_buffer || !aCandidate || !IsOutOfUse(aDispatcher, aCandidate->mFirstBound)) {
        return backend.Await<Cmd>({aTarget, aArgs...});
    }

    auto guard = state.LockShareGuard();
    aDispatcher.Call<Cmd>(aTarget, aArgs...);
    EGLSyncKHR fence = CreateUploadFence(aDispatcher);
    guard.unlock();
    backend.Place<Cmd_glBindTexture>({aTarget, aCandidate->mName});
    if (fence) backend.Place<Cmd_FenceWait>({fence});
}

// For the calls that are not counted in a frame: sub-images and compressed images.
template <class Cmd, class... A>
void GenTextureRebinding(Dispatcher& aDispatcher, GLenum aTarget, A... aArgs) {
    UploadTexture<Cmd>(aDispatcher, DirectUploadCandidate(aDispatcher, aTarget), aTarget, aArgs...);
}

// glTexImage*, whose second argument is a level, and glTexStorage*, where it is a number of them.
template <class Cmd, class... A>
void GenTextureAllocate(Dispatcher& aDispatcher, GLenum aTarget, GLint aLevel, A... aArgs) {
    constexpr bool kIsStorage = requires {
        &Cmd::Args::levels;
    };
    ShareState::TextureData* texture = DirectUploadCandidate(aDispatcher, aTarget);
    const bool repeats = texture && aDispatcher.GetState()->CountTexImageData(
                                        *texture, kIsStorage ? 0 : aLevel, kIsStorage ? aLevel : 1);
    UploadTexture<Cmd>(aDispatcher, repeats ? nullptr : texture, aTarget, aLevel, aArgs...);
}

// A driver chooses a texture's storage by its parameters, so an upload must not overtake them.
// Those of a new texture are set directly, which keeps its first upload direct.
template <class Cmd, class Value>
void TexParameter(Dispatcher& aDispatcher, GLenum aTarget, GLenum aName, Value aValue) {
    Backend& backend = *aDispatcher.GetBackend();
    const ShareState::TextureData* texture = DirectUploadCandidate(aDispatcher, aTarget);
    if (texture && backend.IsUnused(texture->mFirstBound)) {
        aDispatcher.Call<Cmd>(aTarget, aName, aValue);
        backend.Place<Cmd_glBindTexture>({aTarget, texture->mName});
    } else if constexpr (std::is_pointer_v<Value>) {
        Copied<Cmd>(aDispatcher, {aTarget, aName, aValue}, &Cmd::Args::params,
                    ParameterValues(aName));
    } else {
        Queued<Cmd>(aDispatcher, aTarget, aName, aValue);
    }
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
