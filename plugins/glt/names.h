#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "tables/khronos.h"

namespace TAVI::glt {

// One value for each group of names: names a multiple of 4096 apart share a slot.
template <class Value>
class NameSlots {
protected:
    std::atomic<Value>& slot(GLuint name) { return slots_[name % slots_.size()]; }
    const std::atomic<Value>& slot(GLuint name) const { return slots_[name % slots_.size()]; }

private:
    std::array<std::atomic<Value>, 4096> slots_ = {};
};

// The buffer or texture names of a share group that are known to be taken. Binding any other name
// may be what takes it, and until the worker has run that bind, the driver would hand the name out
// on the calling thread. A name can push another of its group out, which only costs a wait. For
// any thread.
class TakenNames : NameSlots<GLuint> {
public:
    // Answers whether it is news.
    bool add(GLuint name) {
        if (name == 0 || slot(name).load(std::memory_order_relaxed) == name) return false;
        slot(name).store(name, std::memory_order_relaxed);
        return true;
    }

    void remove(std::span<const GLuint> names) {
        for (const GLuint name : names) slot(name).store(0, std::memory_order_relaxed);
    }
};

// How often the buffer names of each group of a share group were deleted. A binding that keeps the
// count its name had when it was made holds the buffer of that name while the count stands. Once
// it moves, either another name of the group was deleted or the buffer itself was, in another
// context, and it stays bound here without a name. For any thread.
class Deletions : NameSlots<uint32_t> {
public:
    uint32_t of(GLuint name) const { return slot(name).load(std::memory_order_relaxed); }
    void add(GLuint name) { slot(name).fetch_add(1, std::memory_order_relaxed); }
};

struct SharedNames {
    TakenNames buffers;
    TakenNames textures;
    Deletions buffer_deletions;
};

}  // namespace TAVI::glt
