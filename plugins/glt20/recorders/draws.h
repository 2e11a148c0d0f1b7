#pragma once

#include <bit>

#include "plugins/glt20/recorders/shapes.h"
#include "tables/vertex_formats.h"

// A queued draw reads copies of whatever it takes from the application's memory. A draw for which
// those cannot be made, or that the driver will reject, is awaited with its own pointers.
namespace GLT20::Sorrelby::DispatcherImpl {

// Whether a draw can be queued without a look at its vertex arrays. Those of GLES 1.x are not
// mirrored.
inline bool VerticesAreInBuffers(const Dispatcher& aDispatcher) {
    return aDispatcher.IsGles20() && !aDispatcher.GetState()->IsVertexAttribUseClientData();
}

// Whether the driver would read vertices for these, rather than nothing.
inline bool DrawsVertices(const Dispatcher& aDispatcher, GLenum aMode, GLsizei aCount,
                          GLsizei aInstanceCount) {
    const bool is_mode =
        aMode <= GL_TRIANGLE_FAN || (aMode >= GL_LINES_ADJACENCY && aMode <= GL_PATCHES);
    return aDispatcher.IsGles20() && is_mode && aCount > 0 && aInstanceCount > 0;
}

// Before GLES 3 the restart index and divisors come only with extensions. A driver without them
// has refused to take them, and reads other vertices than the mirror expects.
inline bool MayReadOtherVertices(const State& aState, bool aIsIndexed) {
    if (aState.GetVersion() >= 30) return false;
    if (aIsIndexed && aState.MayBeEnabled(GL_PRIMITIVE_RESTART_FIXED_INDEX)) {
        return true;
    }
    for (uint64_t arrays = aState.ClientArrays(); arrays != 0; arrays &= arrays - 1) {
        const auto index = static_cast<GLuint>(std::countr_zero(arrays));
        if (aState.IsVertexAttribMirrored(index) && aState.GetVertexBinding(index).mDivisor != 0) {
            return true;
        }
    }
    return false;
}

// The vertices that indices name, in client memory or in the element buffer. Empty when there are
// none, and when the indices cannot be read now.
TAVI::IndexRange FindFirstAndCount(Dispatcher& aDispatcher, GLsizei aCount, GLenum aType,
                                   const void* aIndices);

template <class Cmd, class... Instances>
[[gnu::noinline]] void DrawClientArrays(Dispatcher& aDispatcher, GLenum aMode, GLint aFirst,
                                        GLsizei aCount, Instances... aInstanceCount) {
    const GLsizei instances = (1 * ... * aInstanceCount);
    if (!DrawsVertices(aDispatcher, aMode, aCount, instances) ||
        MayReadOtherVertices(*aDispatcher.GetState(), false) ||
        !aDispatcher.PrepareForDraw(aFirst, aCount, instances)) {
        return Awaited<Cmd>(aDispatcher, aMode, aFirst, aCount, aInstanceCount...);
    }
    Queued<Cmd>(aDispatcher, aMode, aFirst, aCount, aInstanceCount...);
    aDispatcher.FinishDraw();
}

template <class Cmd, class... A>
[[gnu::always_inline]] inline void GenDrawArraysCommand(Dispatcher& aDispatcher, A... aArgs) {
    if (!VerticesAreInBuffers(aDispatcher)) return DrawClientArrays<Cmd>(aDispatcher, aArgs...);
    Queued<Cmd>(aDispatcher, aArgs...);
}

template <class Cmd>
void PlaceWithIndices(Dispatcher& aDispatcher, const typename Cmd::Args& aArgs) {
    if (aDispatcher.GetState()->HasElementBuffer()) {
        aDispatcher.GetBackend()->Place<Cmd>(aArgs);
        return;
    }
    const uint64_t bytes = TAVI::isIndexType(aArgs.type)
                               ? TAVI::arrayBytes(aArgs.count, TAVI::componentSize(aArgs.type))
                               : TAVI::kTooLarge;
    GenSubDataCommand<Cmd>(aDispatcher, aArgs, &Cmd::Args::indices, bytes);
}

// Prepares an element draw. The range of a range draw is only a promise that the indices lie within
// it, and may reach past the arrays; it is narrowed to what has been copied.
template <class Args>
bool PrepareElements(Dispatcher& aDispatcher, Args& aArgs) {
    GLsizei instances = 1;
    int64_t base = 0;
    if constexpr (requires { aArgs.instancecount; }) instances = aArgs.instancecount;
    if constexpr (requires { aArgs.basevertex; }) base = aArgs.basevertex;
    if constexpr (requires { aArgs.end; }) {
        if (aArgs.end < aArgs.start) return false;
    }
    if (!DrawsVertices(aDispatcher, aArgs.mode, aArgs.count, instances) ||
        MayReadOtherVertices(*aDispatcher.GetState(), true)) {
        return false;
    }

    const TAVI::IndexRange range =
        FindFirstAndCount(aDispatcher, aArgs.count, aArgs.type, aArgs.indices);
    if (range.empty()) return false;
    const uint64_t vertices = uint64_t{range.max} - range.min + 1;
    if (!aDispatcher.PrepareForDraw(base + range.min, vertices, instances)) return false;
    if constexpr (requires { aArgs.end; }) {
        aArgs.start = range.min;
        aArgs.end = range.max;
    }
    return true;
}

template <class Cmd>
[[gnu::noinline]] void DrawClientElements(Dispatcher& aDispatcher, typename Cmd::Args aArgs) {
    if (!PrepareElements(aDispatcher, aArgs)) return aDispatcher.GetBackend()->Await<Cmd>(aArgs);
    PlaceWithIndices<Cmd>(aDispatcher, aArgs);
    aDispatcher.FinishDraw();
}

template <class Cmd, class... A>
void GenDrawElementCommand(Dispatcher& aDispatcher, A... aArgs) {
    if (!VerticesAreInBuffers(aDispatcher)) return DrawClientElements<Cmd>(aDispatcher, {aArgs...});
    PlaceWithIndices<Cmd>(aDispatcher, {aArgs...});
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
