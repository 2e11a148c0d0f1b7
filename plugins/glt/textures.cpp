#include "plugins/glt/textures.h"

#include "platform/log.h"

namespace TAVI::glt {

ByteRange pixel_buffer_size(GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                            GLenum type, const UnpackState& unpack) {
    const uint32_t pixel_size = pixelSize(format, type);
    if (pixel_size == 0) {
        TAVI_LOGE("invalid format: %d, type: %d combination", static_cast<int>(format),
                  static_cast<int>(type));
    }
    const ByteRange range = uploadRange(unpack, pixel_size, width, height, depth);
    return range.end == 0 ? kUnknownRange : range;
}

ByteRange image(const GLTState& state, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    const ByteRange range = subImage(state, width, height, format, type);
    if (range.end == kTooLarge) TAVI_LOGD("glt warning: unknown texture format");
    return range;
}

}  // namespace TAVI::glt
