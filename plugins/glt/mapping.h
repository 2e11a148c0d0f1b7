#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "plugins/glt/memory_copy.h"

// One open mapping of a buffer. Queued actions share it, so it goes after the last of them.
struct mapped_buffer {
    TAVI::glt::HeapBlock host;         // what the application writes to, if not the driver's memory
    std::atomic<void*> dev = nullptr;  // where `host` goes at the unmap, once the driver has said
    GLintptr offset = 0;
    GLsizeiptr length = 0;
    GLbitfield access = 0;
    bool range = false;           // not made by glMapBufferOES
    uint32_t name_deletions = 0;  // the count of its name's deletions when it was made
};

namespace TAVI::glt {

using Mapping = std::shared_ptr<mapped_buffer>;

// The open mappings of a share group, by buffer name: any of its contexts can end one, on any
// application thread.
class MappingTable {
public:
    // Takes no lock.
    bool empty() const { return size_.load(std::memory_order_relaxed) == 0; }

    // False when the buffer has a mapping already.
    bool add(GLuint buffer, const Mapping& mapping);
    // Both answer null for a buffer without a mapping.
    Mapping find(GLuint buffer);
    Mapping remove(GLuint buffer);

private:
    std::mutex mutex_;
    std::map<GLuint, Mapping> mappings_;
    std::atomic<size_t> size_ = 0;
};

}  // namespace TAVI::glt
