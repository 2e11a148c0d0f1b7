#pragma once

#include "plugins/glt/calls.h"

// Texture uploads, in threaded mode.
namespace TAVI::glt {

// The client memory that an upload reads; kUnknownRange when that is not certain, or is nothing.
ByteRange pixel_buffer_size(GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                            GLenum type, const UnpackState& unpack);

// What the table's "upload" rows are written in. Each is called only for pixels in client memory.

inline ByteRange subImage(const GLTState& state, GLsizei width, GLsizei height, GLenum format,
                          GLenum type) {
    return pixel_buffer_size(width, height, 1, format, type, state.unpack.flat());
}

// The same, with a warning when the call has to wait.
ByteRange image(const GLTState& state, GLsizei width, GLsizei height, GLenum format, GLenum type);

inline ByteRange volume(const GLTState& state, GLsizei width, GLsizei height, GLsizei depth,
                        GLenum format, GLenum type) {
    return pixel_buffer_size(width, height, depth, format, type, state.unpack);
}

// Before GLES 3 the other unpack values and the unpack buffer come only with extensions, and a
// driver that rejects them reads the pixels without them. In any version the unpack binding itself
// can be doubtful.
inline bool hasDoubtfulUnpackState(const GLTState& state) {
    if (state.unpackBuffer() == GLTState::kDoubtfulBuffer) return true;
    return !state.gles3 && (state.unpackBuffer() != 0 ||
                            state.unpack != UnpackState{.alignment = state.unpack.alignment});
}

template <class Measure, class... A>
[[gnu::noinline]] void upload(GLTTLS& tls, void (*driver)(A...), Measure measure, Arg<A>... args) {
    if (hasDoubtfulUnpackState(*tls.state)) return waitForCall(*tls.worker, driver, args...);
    if (tls.state->unpackBuffer() != 0 || !pointerAmong(args...)) {
        return postCall(*tls.worker, driver, args...);
    }
    copied(tls, driver, measure(*tls.state), args...);
}

}  // namespace TAVI::glt
