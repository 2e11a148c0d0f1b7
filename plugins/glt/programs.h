#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "tables/khronos.h"

namespace TAVI::glt {

// What the application threads know of one program of a share group.
struct ProgramRecord {
    explicit ProgramRecord(GLuint program) : name(program) {}

    const GLuint name;
    std::atomic<bool> linked = false;   // by the last link
    std::atomic<bool> deleted = false;  // it lasts while some context uses it
    // The attribute arrays that the executable of the last successful link reads, a bit for each
    // index. That executable stays in use where the program is current while a later link fails.
    std::atomic<uint32_t> attribs_read = UINT32_MAX;
};

// The programs that the application threads of a share group made, deleted ones included until
// the driver hands their names out again. For any thread.
class Programs {
public:
    using Record = std::shared_ptr<ProgramRecord>;

    void add(GLuint program) {
        const std::lock_guard lock(mutex_);
        if (program != 0)
            programs_.insert_or_assign(program, std::make_shared<ProgramRecord>(program));
    }
    // Null for a name that was never made here.
    Record find(GLuint program) const {
        const std::lock_guard lock(mutex_);
        const auto found = programs_.find(program);
        return found != programs_.end() ? found->second : nullptr;
    }
    // A deleted program is kept while a context of the group uses it.
    void remove(GLuint program) {
        const std::lock_guard lock(mutex_);
        const auto found = programs_.find(program);
        if (found == programs_.end()) return;
        found->second->deleted = true;
        if (found->second.use_count() == 1) programs_.erase(found);
    }
    // For a context that stops using a program.
    void leave(Record& record) {
        const Record left = std::move(record);
        if (!left || !left->deleted) return;
        const std::lock_guard lock(mutex_);
        const auto found = programs_.find(left->name);
        if (found != programs_.end() && found->second == left && left.use_count() == 2) {
            programs_.erase(found);
        }
    }
    // The driver has no program of that name any more, unless it has been handed out again.
    void forget(GLuint program, const Record& record) {
        const std::lock_guard lock(mutex_);
        const auto found = programs_.find(program);
        if (found != programs_.end() && found->second == record) programs_.erase(found);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<GLuint, Record> programs_;
};

}  // namespace TAVI::glt
