#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/spin.h"

// The memory that queued actions live in and hold, for the one thread that posts them. Both keep
// account in queue positions: the count of actions posted before. Neither waits itself; each says
// up to which position the worker must have deleted the actions before the memory may be used.
namespace TAVI::glt {

using QueuePosition = uint64_t;

// How far ahead of its stores the posting thread takes the lines of the worker's ring and of its
// scratch chunks. The worker read each such line last, and taking one back lasts as long as a few
// dozen posts: the chunks, where a post cuts a few dozen bytes, reach this distance in about that
// many, the ring, where a post writes one pointer, in 128. One value for both, as the same posts
// write both and a line takes as long to come back to either.
inline constexpr size_t kPrefetchDistance = 1024;

// Actions and their small copies, cut from chunks that are used in turn. A chunk is used again once
// the actions cut from it have been deleted.
class ScratchChunks {
public:
    // About a thousand calls fit a chunk. All of them together hold as many ordinary calls as the
    // worker's ring does.
    static constexpr size_t kChunkSize = size_t{32} << 10;
    static constexpr size_t kChunkCount = 32;

    // Uninitialised, so a thread pays only for the pages that it uses.
    ScratchChunks() : storage(new Storage) {}

    // A block in the current chunk, or null when it has no room left.
    void* take(size_t size, size_t alignment) {
        const uintptr_t block = (cursor + alignment - 1) & -alignment;
        if (block + size > chunk_end) [[unlikely]] {
            return nullptr;
        }
        return cut(block, size);
    }
    // A block at the start of a chunk just entered, which has room for any block of at most a
    // chunk's size less its alignment.
    void* takeFirst(size_t size, size_t alignment) {
        return cut((cursor + alignment - 1) & -alignment, size);
    }

    // Leaves the current chunk, which is free once the queue reaches `free_at`, and answers the
    // position at which the next one is free. enter() starts on that one.
    QueuePosition leave(QueuePosition free_at) {
        chunk_free_at[chunk] = cursor == 0 ? 0 : free_at;
        chunk = (chunk + 1) % kChunkCount;
        return chunk_free_at[chunk];
    }
    void enter() {
        cursor = reinterpret_cast<uintptr_t>(storage->chunks[chunk]);
        chunk_end = cursor + kChunkSize;
    }

private:
    void* cut(uintptr_t block, size_t size) {
        cursor = block + size;
        TAVI::platform::prefetchForWrite(cursor + kPrefetchDistance);
        return reinterpret_cast<void*>(block);
    }

    struct alignas(TAVI::platform::kCacheLineSeparation) Storage {
        std::byte chunks[kChunkCount][kChunkSize];
    };

    const std::unique_ptr<Storage> storage;
    uintptr_t cursor = 0;
    uintptr_t chunk_end = 0;
    size_t chunk = 0;
    std::array<QueuePosition, kChunkCount> chunk_free_at = {};
};

// Heap memory that queued actions hold, kept to at most twice kMostPerRun. The queue is cut into
// runs that hold at most kMostPerRun each, and a run begins only when the one before the last is
// gone. This needs no counter that both threads write.
class HeapBudget {
public:
    static constexpr size_t kMostPerRun = size_t{16} << 20;

    // Whether `size` more bytes fit the current run.
    bool fits(size_t size) const { return charged + size <= kMostPerRun; }
    // Where the run before the current one ends: a new run may begin once the queue is past it.
    QueuePosition previousRunEnd() const { return run_start; }
    // Begins a run with the action at `start`.
    void beginRun(QueuePosition start) {
        run_start = start;
        charged = 0;
    }
    void charge(size_t size) { charged += size; }

private:
    size_t charged = 0;  // since `run_start`
    QueuePosition run_start = 0;
};

}  // namespace TAVI::glt
