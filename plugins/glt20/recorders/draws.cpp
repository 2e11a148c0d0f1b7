/*
 * Finds the lowest and highest vertex that an element draw names, which `PrepareElements` needs
 * before it can have client arrays copied. Indices in an element buffer are mapped in the second
 * context just for the scan. An empty range sends the draw down the awaited path.
 */
#include "plugins/glt20/recorders/draws.h"

#include "plugins/glt20/recorders/buffers.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

// Null on failure, which leaves no error for the application and takes none from it.
const void* MapIndices(Dispatcher& aDispatcher, const void* aOffset, GLsizeiptr aBytes) {
    if (!TakeBuffer(aDispatcher, GL_ELEMENT_ARRAY_BUFFER)) return nullptr;
    // Sets an earlier error aside first, so that the query after a failed mapping discards only
    // that mapping's error.
    HoldError(aDispatcher, aDispatcher.Call<Cmd_glGetError>());

    const void* indices = aDispatcher.Call<Cmd_glMapBufferRange>(
        GL_ELEMENT_ARRAY_BUFFER, reinterpret_cast<GLintptr>(aOffset), aBytes, GL_MAP_READ_BIT);
    if (!indices) aDispatcher.Call<Cmd_glGetError>();
    return indices;
}

}  // namespace

TAVI::IndexRange FindFirstAndCount(Dispatcher& aDispatcher, GLsizei aCount, GLenum aType,
                                   const void* aIndices) {
    const State& state = *aDispatcher.GetState();
    const uint64_t bytes = TAVI::arrayBytes(aCount, TAVI::componentSize(aType));
    if (!TAVI::isIndexType(aType) || bytes > Dispatcher::kLargestCopy ||
        !state.CanCopyClientArrays()) {
        return {};
    }
    const bool is_in_buffer = state.HasElementBuffer();
    const void* indices =
        is_in_buffer ? MapIndices(aDispatcher, aIndices, static_cast<GLsizeiptr>(bytes)) : aIndices;
    if (!indices) return {};

    // With restart on, 0xFFFF among 16-bit indices names no vertex; counted as one, it would
    // stretch the range to 65535.
    const bool restarts = state.MayBeEnabled(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    const TAVI::IndexRange range = TAVI::scanIndices(aType, indices, aCount, restarts);
    if (is_in_buffer) aDispatcher.Call<Cmd_glUnmapBuffer>(GL_ELEMENT_ARRAY_BUFFER);
    return range;
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
