#include "plugins/glt/draws.h"

#include <algorithm>

#include "platform/log.h"
#include "tables/vertex_formats.h"

namespace TAVI::glt {
namespace {

uint64_t indexBytes(const Draw& call) {
    return arrayBytes(call.count, componentSize(call.index_type));
}

// On the worker, while the application thread waits.
IndexRange scanElementBuffer(const GLTTLS& tls, const Draw& call, bool primitive_restart) {
    TAVI_LOGD("glt warning, mixed host/device buffers");
    const void* indices = tls.function<api::glMapBufferRange>()(
        GL_ELEMENT_ARRAY_BUFFER, reinterpret_cast<GLintptr>(call.indices),
        static_cast<GLsizeiptr>(indexBytes(call)), GL_MAP_READ_BIT);
    if (!indices) {
        TAVI_LOGE("glt get max index from ibo map fail");
        return {};
    }
    const IndexRange range = scanIndices(call.index_type, indices, call.count, primitive_restart);
    tls.function<api::glUnmapBuffer>()(GL_ELEMENT_ARRAY_BUFFER);
    return range;
}

// The range of the draw's indices; empty when they cannot be read or name no vertex.
IndexRange get_max_index(GLTTLS& tls, const Draw& call) {
    const bool restart = tls.state->primitive_restart;
    if (tls.state->elementBuffer() != 0) {
        return tls.worker->call([&] { return scanElementBuffer(tls, call, restart); });
    }
    if (isStrayOffset(call.indices) || indexBytes(call) > GLTWorker::kMaxHeapBlock) return {};
    return scanIndices(call.index_type, call.indices, call.count, restart);
}

std::optional<ArrayCopies> copyArrays(GLTTLS& tls, const Draw& call) {
    if (call.count == 0 || call.instances == 0) return ArrayCopies();

    ArrayUse use = {{}, 0, call.base_instance, call.instances};
    if (hasClientArray(*tls.state, ReadBy::vertex)) {
        const IndexRange indices = call.indexed
                                       ? get_max_index(tls, call)
                                       : IndexRange{0, static_cast<uint32_t>(call.count - 1)};
        const int64_t base = call.first;
        if (indices.empty() || base + indices.min < 0) return std::nullopt;
        use.vertices = {static_cast<uint64_t>(base + indices.min),
                        static_cast<uint64_t>(base + indices.max)};
        use.last_promised = std::max<int64_t>(base + call.last_index, 0);
    }
    return _do_host_pointer_copy(tls, use);
}

bool isPrimitiveMode(GLenum mode) {
    return mode <= GL_TRIANGLE_FAN || (mode >= GL_LINES_ADJACENCY && mode <= GL_PATCHES);
}

// The memory of a draw that the driver rejects need not be there.
bool canBeSized(const GLTState& state, const Draw& call) {
    // The fixed-function arrays are not shadowed.
    if (state.gles1 || (state.clientAttribs() & state.doubtful_attribs) != 0) return false;
    if (state.clientAttribs() != 0 && !state.knowsAttribsRead()) return false;
    if (call.indexed && state.elementBuffer() == GLTState::kDoubtfulBuffer) return false;
    // The copies are pointed to with the array buffer unbound, and it is bound again by its name.
    if (state.clientAttribs() != 0 && state.arrayBuffer() != 0 &&
        state.namedBufferAt(GL_ARRAY_BUFFER) == 0) {
        return false;
    }
    if (call.indexed && (gl_sizeof(call.index_type) == 0 || !isIndexType(call.index_type))) {
        return false;
    }
    // Before GLES 3 the driver may have refused to enable the restart index, or may not, so the
    // vertices that the indices name are not sure.
    if (call.indexed && state.primitive_restart && !state.gles3 &&
        hasClientArray(state, ReadBy::vertex)) {
        return false;
    }
    // Nor may it have taken a divisor, and then it reads the array by vertex.
    if (!state.gles3 && hasClientArray(state, ReadBy::instance)) return false;
    return isPrimitiveMode(call.mode) && call.count >= 0 && call.instances >= 0;
}

}  // namespace

std::optional<DrawCopies> copyForDraw(GLTTLS& tls, const Draw& call) {
    if (!canBeSized(*tls.state, call)) return std::nullopt;
    std::optional<ArrayCopies> arrays = copyArrays(tls, call);
    if (!arrays) return std::nullopt;
    if (!call.indexed || tls.state->elementBuffer() != 0) {
        return DrawCopies{std::move(*arrays), const_cast<void*>(call.indices), nullptr};
    }

    std::optional<Block> indices = gltMemoryCopy(*tls.worker, call.indices, {0, indexBytes(call)});
    if (!indices) return std::nullopt;
    return DrawCopies{std::move(*arrays), indices->data, std::move(indices->heap)};
}

}  // namespace TAVI::glt
