#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "plugins/glt/worker.h"
#include "tables/byte_range.h"
#include "tables/khronos.h"

// Private copies of client memory. Wherever none can be made, the caller waits instead and hands
// the driver the application's pointer.
namespace TAVI::glt {

inline constexpr size_t kCopyAlignment = 16;

// A range that is never copied.
inline constexpr ByteRange kUnknownRange = {0, kTooLarge};

struct Free {
    void operator()(void* block) const { std::free(block); }
};
using HeapBlock = std::unique_ptr<void, Free>;

// An aligned block; null when there is no memory or a queue may not hold that much.
HeapBlock allocateBlock(uint64_t size);

// Memory for the next action that is posted, which must take `heap` into its captures.
struct Block {
    std::byte* data = nullptr;
    HeapBlock heap;  // null for a small block, which lies in the worker's scratch memory
};

std::optional<Block> reserveOnHeap(GLTWorker& worker, uint64_t size);

inline std::optional<Block> reserve(GLTWorker& worker, uint64_t size) {
    if (size > GLTWorker::kMaxScratch) return reserveOnHeap(worker, size);
    return Block{static_cast<std::byte*>(worker.scratch(size, kCopyAlignment)), nullptr};
}

// Nothing is mapped this low: such a pointer is a buffer offset given without a buffer, and the
// driver may well reject the call without reading it.
inline bool isStrayOffset(const void* pointer) {
    constexpr uintptr_t kPageSize = 4096;
    return reinterpret_cast<uintptr_t>(pointer) < kPageSize;
}

// Fills `range` of a block that is laid out like `source`.
inline void copyRange(std::byte* block, const void* source, ByteRange range) {
    std::memcpy(block + range.begin, static_cast<const std::byte*>(source) + range.begin,
                range.end - range.begin);
}

// A stand-in for `source` that holds the bytes of `range`. Its data is null when the source is, or
// when there is nothing to read.
inline std::optional<Block> gltMemoryCopy(GLTWorker& worker, const void* source, ByteRange range) {
    if (!source || range.end == 0) return Block{};
    if (isStrayOffset(source)) return std::nullopt;
    std::optional<Block> block = reserve(worker, range.end);
    if (block) copyRange(block->data, source, range);
    return block;
}

// The size of a component or index type; 0, and an error line, for an unknown one.
uint32_t gl_sizeof(GLenum type);

// What the table's "copied" rows are written in.

constexpr ByteRange bytes(int64_t size) {
    return {0, arrayBytes(size, 1)};
}

// A list of names or values. Drivers stop reading a list at their own limits, so one that is longer
// than any of those may not be there in full.
constexpr ByteRange list(GLsizei count, size_t element_size) {
    constexpr uint64_t kLongest = 64 << 10;
    const uint64_t size = arrayBytes(count, element_size);
    return size > kLongest ? kUnknownRange : ByteRange{0, size};
}

// A list of draw buffers or attachments, of which a framebuffer has few.
constexpr ByteRange attachmentList(GLsizei count) {
    constexpr GLsizei kMost = 35;  // 32 colour attachments, depth, stencil and both
    return count > kMost ? kUnknownRange : list(count, sizeof(GLenum));
}

}  // namespace TAVI::glt
