#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tables/khronos.h"

// Which attribute arrays a linked program reads. A driver fetches an enabled array only for the
// attributes that the current program's vertex stage consumes, so memory behind any other array
// need not be readable at all.
namespace TAVI {

// A bit for each attribute location below 32, and bit 32 for every location beyond.
inline constexpr uint64_t kEveryAttrib = UINT64_MAX;

constexpr uint64_t attribBit(uint64_t location) {
    return uint64_t{1} << std::min<uint64_t>(location, 32);
}

// The consecutive locations that one attribute of a type takes: one for each matrix column.
constexpr uint32_t locationsOf(GLenum type) {
    switch (type) {
        case GL_FLOAT_MAT2:
        case GL_FLOAT_MAT2x3:
        case GL_FLOAT_MAT2x4:
            return 2;
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT3x2:
        case GL_FLOAT_MAT3x4:
            return 3;
        case GL_FLOAT_MAT4:
        case GL_FLOAT_MAT4x2:
        case GL_FLOAT_MAT4x3:
            return 4;
        default:
            return 1;
    }
}

// Asks the driver for the locations of a program's active attributes. `program` must have linked
// successfully, so that none of these calls raises an error. Whatever answer cannot be read as a
// location gives kEveryAttrib, which copies as if every array were read.
template <class GetProgramiv, class GetActiveAttrib, class GetAttribLocation>
uint64_t attribsRead(GLuint program, GetProgramiv get_programiv, GetActiveAttrib get_active_attrib,
                     GetAttribLocation get_attrib_location) {
    GLint count = -1;
    GLint longest = 0;
    get_programiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    get_programiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    if (count < 0 || (count > 0 && longest <= 1)) return kEveryAttrib;

    std::vector<GLchar> name(static_cast<size_t>(longest) + 1);
    uint64_t read = 0;
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = GL_NONE;
        get_active_attrib(program, static_cast<GLuint>(i), longest, &length, &size, &type,
                          name.data());
        if (length <= 0 || length >= longest + 1 || size < 1) return kEveryAttrib;
        name[static_cast<size_t>(length)] = '\0';
        // Built-in inputs such as gl_VertexID come from no array.
        if (std::string_view(name.data(), length).starts_with("gl_")) continue;
        const GLint location = get_attrib_location(program, name.data());
        if (location < 0) return kEveryAttrib;
        const uint64_t end = uint64_t{static_cast<uint32_t>(location)} +
                             uint64_t{locationsOf(type)} * static_cast<uint32_t>(size);
        for (uint64_t at = static_cast<uint32_t>(location); at < std::min<uint64_t>(end, 33);
             ++at) {
            read |= attribBit(at);
        }
    }
    return read;
}

}  // namespace TAVI
