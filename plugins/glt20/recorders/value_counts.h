#pragma once

#include <cstdint>

#include "tables/khronos.h"

// How many values the driver reads from an array, for the "values" column of recorders.table.
namespace GLT20::Sorrelby::DispatcherImpl {

// The driver may read any number, or reject the call without reading at all.
inline constexpr int64_t kUnknownCount = -1;

constexpr int64_t ClearValues(GLenum aBuffer) {
    if (aBuffer == GL_COLOR) return 4;
    return aBuffer == GL_DEPTH || aBuffer == GL_STENCIL ? 1 : kUnknownCount;
}

// For lists of draw buffers and attachments, which no driver takes longer than this.
constexpr int64_t AttachmentValues(GLsizei aCount) {
    constexpr GLsizei kLongest = 250;
    return aCount <= kLongest ? aCount : kUnknownCount;
}

// Of a texture or a sampler.
constexpr int64_t ParameterValues(GLenum aName) {
    switch (aName) {
        case GL_TEXTURE_BORDER_COLOR:
        case GL_TEXTURE_CROP_RECT_OES:
            return 4;
        case GL_DEPTH_STENCIL_TEXTURE_MODE:
        case GL_GENERATE_MIPMAP:
        case GL_TEXTURE_BASE_LEVEL:
        case GL_TEXTURE_COMPARE_FUNC:
        case GL_TEXTURE_COMPARE_MODE:
        case GL_TEXTURE_MAG_FILTER:
        case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        case GL_TEXTURE_MAX_LEVEL:
        case GL_TEXTURE_MAX_LOD:
        case GL_TEXTURE_MIN_FILTER:
        case GL_TEXTURE_MIN_LOD:
        case GL_TEXTURE_SRGB_DECODE_EXT:
        case GL_TEXTURE_SWIZZLE_A:
        case GL_TEXTURE_SWIZZLE_B:
        case GL_TEXTURE_SWIZZLE_G:
        case GL_TEXTURE_SWIZZLE_R:
        case GL_TEXTURE_WRAP_R:
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T:
            return 1;
        default:
            return kUnknownCount;
    }
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
