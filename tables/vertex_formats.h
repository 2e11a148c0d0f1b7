#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tables/khronos.h"

// How much client memory a draw reads.
namespace TAVI {

// These hold all the components of a vertex in one 32-bit word.
constexpr bool isPackedVertexType(GLenum type) {
    return type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV ||
           type == GL_UNSIGNED_INT_10F_11F_11F_REV;
}

// The bytes of one component, index or packed word; 0 for a type that GLES does not have.
constexpr uint32_t componentSize(GLenum type) {
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
        case GL_HALF_FLOAT:
        case GL_HALF_FLOAT_OES:
            return 2;
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_FLOAT:
        case GL_FIXED:
            return 4;
        default:
            return isPackedVertexType(type) ? 4 : 0;
    }
}

// The bytes of one vertex of an attribute; 0 for a format that glVertexAttribPointer or, with
// `integer`, glVertexAttribIPointer rejects.
constexpr uint32_t vertexSize(GLint size, GLenum type, bool integer) {
    if (size < 1 || size > 4 || type == GL_UNSIGNED_INT_10F_11F_11F_REV) return 0;
    if (integer && (type < GL_BYTE || type > GL_UNSIGNED_INT)) return 0;
    if (isPackedVertexType(type)) return size == 4 ? 4 : 0;
    return size * componentSize(type);
}

constexpr bool isIndexType(GLenum type) {
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT;
}

// The smallest and the largest index of a draw.
struct IndexRange {
    uint32_t min = UINT32_MAX;
    uint32_t max = 0;

    constexpr bool empty() const { return min > max; }
};

template <class Index>
IndexRange scanIndices(const void* indices, size_t count, bool primitive_restart) {
    constexpr Index kRestart = std::numeric_limits<Index>::max();
    // Adding one wraps the restart index to zero, out of the way of the maximum, without a branch.
    const Index shift = primitive_restart ? 1 : 0;
    Index min = kRestart;
    Index shifted_max = 0;
    for (size_t i = 0; i < count; ++i) {
        Index index = 0;  // the array need not be aligned
        std::memcpy(&index, static_cast<const std::byte*>(indices) + i * sizeof index,
                    sizeof index);
        min = std::min(min, index);
        shifted_max = std::max(shifted_max, static_cast<Index>(index + shift));
    }
    if (count == 0 || shifted_max < shift) return {};
    return {min, static_cast<uint32_t>(shifted_max - shift)};
}

// `type` must be an index type. With `primitive_restart` its largest value names no vertex.
inline IndexRange scanIndices(GLenum type, const void* indices, size_t count,
                              bool primitive_restart) {
    if (type == GL_UNSIGNED_BYTE) return scanIndices<GLubyte>(indices, count, primitive_restart);
    if (type == GL_UNSIGNED_SHORT) return scanIndices<GLushort>(indices, count, primitive_restart);
    return scanIndices<GLuint>(indices, count, primitive_restart);
}

}  // namespace TAVI
