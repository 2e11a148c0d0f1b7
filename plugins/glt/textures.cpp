/*
 * Measures the client memory that a texture upload reads, from image size, pixel format and unpack
 * state, for upload() to pass to copied().
 */
#include "plugins/glt/textures.h"

#include <algorithm>

#include "platform/log.h"

namespace TAVI::glt {

ByteRange pixel_buffer_size(GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                            GLenum type, const UnpackState& unpack) {
    const uint32_t pixel_size = pixelSize(format, type);
    if (pixel_size == 0) {
        TAVI_LOGE("invalid format: %d, type: %d combination", static_cast<int>(format),
                  static_cast<int>(type));
    }
    // The driver will reject such an image unread, so the pixels need not be there.
    constexpr GLsizei kLongestSide = 32768;
    // One side over the limit is enough: 32768 passes, 32769 does not. Zero or negative sides are
    // not caught here.
    if (std::max({width, height, depth}) > kLongestSide) return kUnknownRange;
    const ByteRange range = uploadRange(unpack, pixel_size, width, height, depth);
    return range.end == 0 ? kUnknownRange : range;
}

ByteRange image(const GLTState& state, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    const ByteRange range = subImage(state, width, height, format, type);
    // This only logs: the caller gets the same range as from subImage.
    if (range.end == kTooLarge) TAVI_LOGD("glt warning: unknown texture format");
    return range;
}

}  // namespace TAVI::glt
