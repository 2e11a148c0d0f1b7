#pragma once

#include "plugins/glt20/recorders/buffers.h"
#include "plugins/glt20/recorders/value_counts.h"

// The application thread uploads a texture image itself, in its second context, while nothing
// recorded can still use the texture. Otherwise the back end uploads it, from a copy when the image
// is small and its size certain, and else while the application thread waits. A small image is
// copied too rather than wait for the back end to finish the last frame, and so is one of up to 32
// KiB that could be uploaded here: an upload made here costs a flush of the second context and a
// fence that the back end's context waits for, which a frame that updates many small tiles would
// pay for each.
namespace GLT20::Sorrelby::DispatcherImpl {

// The texture bound to `aTarget`, unless it is one that only the back end uploads.
ShareState::TextureData* DirectUploadCandidate(Dispatcher& aDispatcher, GLenum aTarget);

// Follows a direct upload. Null when the upload has been finished instead.
EGLSyncKHR CreateUploadFence(Dispatcher& aDispatcher);

// An image no larger than this is copied, as buffer data is, when the texture may still be in use:
// the back end then updates it in order while the application goes on. Larger ones are waited for,
// which costs less than copying them.
inline constexpr uint64_t kLargestImageCopy = 256 << 10;
// An image no larger than this is copied even while the texture is out of use: the flush and the
// fence of an upload made here cost about as much as copying 32 KiB.
inline constexpr uint64_t kLargestCopyBeforeAFence = 32 << 10;

// The bytes that an upload reads from client memory, counted from its pointer; kTooLarge when the
// mirror cannot tell. A null image only allocates.
template <class Args, class Image>
uint64_t ClientImageBytes(const Dispatcher& aDispatcher, const Args& aArgs, Image* aImage) {
    if (!aImage) return 0;
    if constexpr (requires { aArgs.imageSize; }) {
        return TAVI::arrayBytes(aArgs.imageSize, 1);
    } else {
        const State& state = *aDispatcher.GetState();
        constexpr bool kHasDepth = requires {
            aArgs.depth;
        };
        const TAVI::UnpackState unpack = kHasDepth ? state.GetUnpack() : state.GetUnpack().flat();
        // Before GLES 3.0 only the alignment is certain: the driver may have refused the rest.
        const int version = aDispatcher.IsGles20() ? state.GetVersion() : 11;
        if (version < 30 && unpack != TAVI::UnpackState{.alignment = unpack.alignment}) {
            return TAVI::kTooLarge;
        }
        const uint32_t pixel = TAVI::pixelSize(aArgs.format, aArgs.type);
        GLsizei depth = 1;
        if constexpr (kHasDepth) depth = aArgs.depth;
        if (pixel == 0) return TAVI::kTooLarge;
        return TAVI::uploadRange(unpack, pixel, aArgs.width, aArgs.height, depth).end;
    }
}

template <class Cmd>
constexpr auto kImageOf = [] {
    if constexpr (requires { &Cmd::Args::pixels; }) {
        return &Cmd::Args::pixels;
    } else if constexpr (requires { &Cmd::Args::data; }) {
        return &Cmd::Args::data;
    } else {
        return nullptr;
    }
}();

// The bytes of client memory that the back end may copy for a later upload; kTooLarge when it
// would have to read them while the application thread waits.
template <class Cmd>
uint64_t CopyableImageBytes(const Dispatcher& aDispatcher, const typename Cmd::Args& aArgs,
                            bool aFromBuffer) {
    if constexpr (kImageOf<Cmd> != nullptr) {
        const uint64_t bytes = aFromBuffer
                                   ? TAVI::kTooLarge
                                   : ClientImageBytes(aDispatcher, aArgs, aArgs.*kImageOf<Cmd>);
        if (bytes <= kLargestImageCopy) return bytes;
    }
    return TAVI::kTooLarge;
}

// Has the back end make an upload that the application thread cannot make now.
template <class Cmd>
void UploadLater(Dispatcher& aDispatcher, const typename Cmd::Args& aArgs, uint64_t aCopyBytes) {
    if constexpr (kImageOf<Cmd> != nullptr) {
        if (aCopyBytes != TAVI::kTooLarge) {
            return GenSubDataCommand<Cmd>(aDispatcher, aArgs, kImageOf<Cmd>, aCopyBytes);
        }
    }
    aDispatcher.GetBackend()->Await<Cmd>(aArgs);
}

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
    const typename Cmd::Args args = {aTarget, aArgs...};
    const uint64_t copy_bytes = CopyableImageBytes<Cmd>(aDispatcher, args, from_buffer);
    // Copied rather than wait for the back end to finish the last frame.
    const bool may_wait = copy_bytes == TAVI::kTooLarge;
    if (from_buffer || !aCandidate || copy_bytes <= kLargestCopyBeforeAFence ||
        !IsOutOfUse(aDispatcher, aCandidate->mFirstBound, may_wait)) {
        return UploadLater<Cmd>(aDispatcher, args, copy_bytes);
    }

    auto guard = state.LockShareGuard();
    CallHere<Cmd>(aDispatcher, aTarget, aArgs...);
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

// Whether GL takes the parameter whatever the texture. A number is taken for an enum that it
// equals, which it then is however the driver rounds it; of the vector forms, only those of one
// value.
template <class Cmd, class Value>
State::Verdict JudgeTexParameter(const Dispatcher& aDispatcher, GLenum aTarget, GLenum aName,
                                 Value aValue) {
    const State& state = *aDispatcher.GetState();
    const auto judge = [&](auto aNumber) {
        using Number = decltype(aNumber);
        if constexpr (std::is_floating_point_v<Number>) {
            constexpr auto kBeyondEnums = static_cast<Number>(1 << 20);
            const bool is_enum = aNumber >= 0 && aNumber < kBeyondEnums &&
                                 static_cast<Number>(static_cast<GLint>(aNumber)) == aNumber;
            if (!is_enum) return State::Verdict::kUnknown;
        }
        const bool takes = state.TakesTexParameter(aTarget, aName, static_cast<GLint>(aNumber));
        return takes ? State::Verdict::kAccepted : State::Verdict::kUnknown;
    };
    if constexpr (!std::is_pointer_v<Value>) {
        return judge(aValue);
    } else if constexpr (std::is_same_v<Cmd, Cmd_glTexParameteriv> ||
                         std::is_same_v<Cmd, Cmd_glTexParameterfv>) {
        if (aValue && ParameterValues(aName) == 1) return judge(*aValue);
    }
    return State::Verdict::kUnknown;
}

// A driver chooses a texture's storage by its parameters, so an upload must not overtake them.
// Those of a new texture are set directly, which keeps its first upload direct.
template <class Cmd, class Value>
void TexParameter(Dispatcher& aDispatcher, GLenum aTarget, GLenum aName, Value aValue) {
    Backend& backend = *aDispatcher.GetBackend();
    const ShareState::TextureData* texture = DirectUploadCandidate(aDispatcher, aTarget);
    if (texture && backend.IsUnused(texture->mFirstBound)) {
        CallHere<Cmd>(aDispatcher, aTarget, aName, aValue);
        backend.Place<Cmd_glBindTexture>({aTarget, texture->mName});
        return;
    }
    const State::Verdict verdict = JudgeTexParameter<Cmd>(aDispatcher, aTarget, aName, aValue);
    if constexpr (std::is_pointer_v<Value>) {
        CheckedCopied<Cmd>(aDispatcher, verdict, &Cmd::Args::params, ParameterValues(aName),
                           aTarget, aName, aValue);
    } else {
        Checked<Cmd>(aDispatcher, verdict, aTarget, aName, aValue);
    }
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
