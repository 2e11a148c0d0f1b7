#pragma once

#include <optional>

#include "plugins/glt/client_arrays.h"

// Draws, in threaded mode.
namespace TAVI::glt {

// A draw's arguments, whatever the entry point. The table's "draw" rows are written in it.
struct Draw {
    GLenum mode = GL_POINTS;
    GLsizei count = 0;
    GLint first = 0;  // the first vertex or, in an indexed draw, the base vertex
    bool indexed = false;
    GLenum index_type = 0;
    const void* indices = nullptr;
    GLuint last_index = 0;  // as promised by a range draw
    GLsizei instances = 1;
    GLuint base_instance = 0;

    constexpr Draw instanced(GLsizei instance_count, GLuint base = 0) && {
        instances = instance_count;
        base_instance = base;
        return *this;
    }

    constexpr Draw upTo(GLuint end) && {
        last_index = end;
        return *this;
    }
};

constexpr Draw arrays(GLenum mode, GLint first, GLsizei count) {
    return {.mode = mode, .count = count, .first = first};
}

constexpr Draw elements(GLenum mode, GLsizei count, GLenum type, const void* indices,
                        GLint base_vertex = 0) {
    return {mode, count, base_vertex, true, type, indices};
}

// The client memory of one queued draw.
struct DrawCopies {
    ArrayCopies arrays;
    void* indices = nullptr;  // a copy, or an offset into the element buffer
    HeapBlock indices_heap;
};

// Nothing when the draw has to wait instead.
std::optional<DrawCopies> copyForDraw(GLTTLS& tls, const Draw& call);

template <class... A>
[[gnu::noinline]] void drawFromClientMemory(GLTTLS& tls, void (*driver)(A...), const Draw& call,
                                            Arg<A>... args) {
    std::optional<DrawCopies> made = copyForDraw(tls, call);
    if (!made) return waitForCall(*tls.worker, driver, args...);
    tls.worker->post([driver, args..., copies = std::move(*made)] {
        copies.arrays.lend();
        driver(withPointer(args, copies.indices)...);
        copies.arrays.takeBack();
    });
}

template <class... A>
[[gnu::always_inline]] inline void draw(GLTTLS& tls, void (*driver)(A...), const Draw& call,
                                        Arg<A>... args) {
    const GLTState& state = *tls.state;
    if (state.clientAttribs() != 0 || state.gles1 ||
        (call.indexed && !GLTState::isBuffer(state.elementBuffer()))) {
        return drawFromClientMemory(tls, driver, Draw(call), args...);
    }
    postCall(*tls.worker, driver, args...);
}

}  // namespace TAVI::glt
