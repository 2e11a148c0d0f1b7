#pragma once

#include <cstdint>

#include "tables/byte_range.h"
#include "tables/khronos.h"

// How much client memory a texture upload reads.
namespace TAVI {

// The bytes of one pixel, for the format and type pairs that GLES 3.2 and its common extensions
// take for an upload; 0 for any other pair. Besides the core pairs: OES_texture_half_float, whose
// type has a value of its own, and OES_texture_float, for every format, the luminance and alpha
// ones too; EXT_texture_norm16; EXT_texture_type_2_10_10_10_REV for RGB; EXT_sRGB; and
// EXT_texture_format_BGRA8888.
constexpr uint32_t pixelSize(GLenum format, GLenum type) {
    const auto when = [](bool allowed, uint32_t bytes) { return allowed ? bytes : 0; };
    const uint32_t ubyte = when(type == GL_UNSIGNED_BYTE, 1);
    const uint32_t byte = when(type == GL_BYTE || type == GL_UNSIGNED_BYTE, 1);
    const uint32_t short16 = when(type == GL_SHORT || type == GL_UNSIGNED_SHORT, 2);
    const uint32_t half = when(type == GL_HALF_FLOAT || type == GL_HALF_FLOAT_OES, 2);
    const uint32_t single = when(type == GL_FLOAT, 4);
    const uint32_t color = byte + short16 + half + single;
    const uint32_t luminance = ubyte + when(type == GL_HALF_FLOAT_OES, 2) + single;
    const uint32_t integer = byte + short16 + when(type == GL_INT || type == GL_UNSIGNED_INT, 4);
    const uint32_t rgb10_a2 = when(type == GL_UNSIGNED_INT_2_10_10_10_REV, 4);

    switch (format) {
        case GL_ALPHA:
        case GL_LUMINANCE:
            return luminance;
        case GL_LUMINANCE_ALPHA:
            return 2 * luminance;
        case GL_STENCIL_INDEX:
            return ubyte;
        case GL_RED:
            return color;
        case GL_RG:
            return 2 * color;
        case GL_RGB:
            if (type == GL_UNSIGNED_SHORT_5_6_5) return 2;
            if (type == GL_UNSIGNED_INT_10F_11F_11F_REV) return 4;
            if (type == GL_UNSIGNED_INT_5_9_9_9_REV) return 4;
            return 3 * color + rgb10_a2;
        case GL_RGBA:
            if (type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) return 2;
            return 4 * color + rgb10_a2;
        case GL_SRGB_EXT:
            return 3 * ubyte;
        case GL_SRGB_ALPHA_EXT:
        case GL_BGRA_EXT:
            return 4 * ubyte;
        case GL_RED_INTEGER:
            return integer;
        case GL_RG_INTEGER:
            return 2 * integer;
        case GL_RGB_INTEGER:
            return 3 * integer;
        case GL_RGBA_INTEGER:
            return 4 * integer + rgb10_a2;
        case GL_DEPTH_COMPONENT:
            if (type == GL_UNSIGNED_SHORT) return 2;
            return when(type == GL_UNSIGNED_INT || type == GL_FLOAT, 4);
        case GL_DEPTH_STENCIL:
            if (type == GL_UNSIGNED_INT_24_8) return 4;
            return when(type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8);
        default:
            return 0;
    }
}

// The unpack values of glPixelStorei.
struct UnpackState {
    uint32_t alignment = 4;
    uint32_t row_length = 0;
    uint32_t skip_pixels = 0;
    uint32_t skip_rows = 0;
    uint32_t image_height = 0;
    uint32_t skip_images = 0;

    // Follows one call. Values that GL rejects and other parameters change nothing.
    constexpr void store(GLenum pname, GLint param) {
        if (param < 0) return;
        const bool is_alignment = param == 1 || param == 2 || param == 4 || param == 8;
        if (pname == GL_UNPACK_ALIGNMENT && is_alignment) alignment = param;
        if (pname == GL_UNPACK_ROW_LENGTH) row_length = param;
        if (pname == GL_UNPACK_SKIP_PIXELS) skip_pixels = param;
        if (pname == GL_UNPACK_SKIP_ROWS) skip_rows = param;
        if (pname == GL_UNPACK_IMAGE_HEIGHT) image_height = param;
        if (pname == GL_UNPACK_SKIP_IMAGES) skip_images = param;
    }

    // The values that apply to an upload in two dimensions.
    constexpr UnpackState flat() const { return {alignment, row_length, skip_pixels, skip_rows}; }

    friend bool operator==(const UnpackState&, const UnpackState&) = default;
};

// From the first byte of the first pixel to the last byte of the last: the last row has no padding.
// Empty for an image without pixels. A negative dimension gives kTooLarge.
constexpr ByteRange uploadRange(const UnpackState& unpack, uint32_t pixel_size, GLsizei width,
                                GLsizei height, GLsizei depth) {
    if (width < 0 || height < 0 || depth < 0) return {0, kTooLarge};
    if (width == 0 || height == 0 || depth == 0 || pixel_size == 0) return {};

    const uint64_t row_pixels = unpack.row_length ? unpack.row_length : width;
    const uint64_t row =
        (row_pixels * pixel_size + unpack.alignment - 1) & -uint64_t{unpack.alignment};
    const uint64_t image =
        saturatingMultiply(row, unpack.image_height ? unpack.image_height : height);
    const auto offsetOf = [&](uint64_t x, uint64_t y, uint64_t z) {
        return saturatingAdd(saturatingAdd(saturatingMultiply(z + unpack.skip_images, image),
                                           saturatingMultiply(y + unpack.skip_rows, row)),
                             (x + unpack.skip_pixels) * pixel_size);
    };
    return {offsetOf(0, 0, 0), offsetOf(width, height - 1, depth - 1)};
}

}  // namespace TAVI
