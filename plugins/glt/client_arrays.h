#pragma once

#include <optional>
#include <span>

#include "plugins/glt/calls.h"

namespace TAVI::glt {

// A run of vertices or instances; `last` is included.
struct ElementRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

// What a draw reads of the attribute arrays.
struct ArrayUse {
    ElementRange vertices;
    uint64_t last_promised = 0;  // a driver may fetch up to this vertex, needed or not
    GLuint base_instance = 0;
    GLsizei instances = 1;
};

// The client arrays of one queued draw. The driver points at the copies for that draw only, so
// between draws it holds the application's pointers, in whichever mode the next call comes.
class ArrayCopies {
public:
    ArrayCopies() = default;
    ArrayCopies(const GLTTLS& tls, std::span<const GLTState::VA_PIPE> arrays, HeapBlock heap);

    // On the worker, before and after the draw.
    void lend() const { point(&GLTState::VA_PIPE::copy); }
    void takeBack() const { point(&GLTState::VA_PIPE::ptr); }

private:
    void point(const void* GLTState::VA_PIPE::*address) const;

    void* const* gl_hooks_ = nullptr;
    GLuint array_buffer_ = 0;
    std::span<const GLTState::VA_PIPE> arrays_;
    HeapBlock heap_;
};

enum class ReadBy { vertex, instance };

// Whether a client array is read by vertex, or by instance (it has a divisor).
bool hasClientArray(const GLTState& state, ReadBy rate);

// Copies the client arrays for the next action to be posted; nothing when that is not possible.
std::optional<ArrayCopies> _do_host_pointer_copy(GLTTLS& tls, const ArrayUse& use);

void genVertexArrays(GLTTLS& tls, api::glGenVertexArrays::Function* driver, GLsizei n,
                     GLuint* arrays);

// Which arrays the programs read: learnt from the driver after each link, on the calling thread
// once the queue has run.
GLuint createProgram(GLTTLS& tls, api::glCreateProgram::Function* driver);
void noteLink(GLTTLS& tls, GLuint program);

// glLinkProgram and glProgramBinary.
template <class... A>
void linkProgram(GLTTLS& tls, void (*driver)(GLuint, A...), GLuint program, Arg<A>... args) {
    waited(tls, driver, program, args...);
    noteLink(tls, program);
}

template <class... A>
GLuint createShaderProgram(GLTTLS& tls, GLuint (*driver)(A...), Arg<A>... args) {
    const GLuint program = waited(tls, driver, args...);
    tls.state->programs->add(program);
    noteLink(tls, program);
    return program;
}

}  // namespace TAVI::glt
