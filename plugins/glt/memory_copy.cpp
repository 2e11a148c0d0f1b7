/*
 * Allocates the aligned heap blocks that hold copies too big for a worker's scratch memory, and
 * looks up component sizes.
 */
#include "plugins/glt/memory_copy.h"

#include <malloc.h>

#include "platform/log.h"
#include "tables/vertex_formats.h"

namespace TAVI::glt {

HeapBlock allocateBlock(uint64_t size) {
    // A size above the limit gives the same null as a failed allocation, so callers need one
    // check.
    return HeapBlock(size > GLTWorker::kMaxHeapBlock ? nullptr : memalign(kCopyAlignment, size));
}

std::optional<Block> reserveOnHeap(GLTWorker& worker, uint64_t size) {
    if (size > GLTWorker::kMaxHeapBlock) return std::nullopt;
    worker.chargeHeap(size);
    HeapBlock heap = allocateBlock(size);
    if (!heap) return std::nullopt;
    auto* data = static_cast<std::byte*>(heap.get());
    return Block{data, std::move(heap)};
}

uint32_t gl_sizeof(GLenum type) {
    const uint32_t size = componentSize(type);
    if (size == 0) TAVI_LOGE("unknown type for gl_sizeof: 0x%x", type);
    return size;
}

}  // namespace TAVI::glt
