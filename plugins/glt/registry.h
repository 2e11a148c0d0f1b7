#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/immortal.h"

namespace TAVI::glt {

// A process-wide map from the handles that the application holds to the records shared with the
// actions and threads that use them, guarded by `guard`. A record is handed out as a shared
// pointer, so it outlives its entry for as long as anyone uses it.
//
// Each member takes the lock itself, but those that end in Held: they are for a caller that holds
// the lock already, as it decides on other fields that the same mutex guards. A record leaves the
// map under the lock, but is let go of by the caller, after the lock, whenever its last release may
// call the driver.
template <class Handle, class Record, std::mutex& guard>
class LockedRegistry {
public:
    using Pointer = std::shared_ptr<Record>;

    // Built at first use and never destroyed, as the library is still called while exit() runs.
    static LockedRegistry& instance() {
        static Immortal<LockedRegistry> registry;
        return *registry;
    }

    Pointer find(Handle handle) {
        const std::lock_guard lock(guard);
        return findHeld(handle);
    }
    Pointer findHeld(Handle handle) const {
        const auto entry = map_.find(handle);
        return entry == map_.end() ? nullptr : entry->second;
    }

    // Answers the record that had the handle before, for the caller to let go of.
    Pointer put(Handle handle, Pointer record) {
        const std::lock_guard lock(guard);
        return std::exchange(map_[handle], std::move(record));
    }

    Pointer take(Handle handle) {
        const std::lock_guard lock(guard);
        auto entry = map_.extract(handle);
        return entry ? std::move(entry.mapped()) : nullptr;
    }
    // Takes the handle's entry only when it is still `record`: the handle may be another's by now.
    void eraseHeld(Handle handle, const Pointer& record) {
        const auto entry = map_.find(handle);
        if (entry != map_.end() && entry->second == record) map_.erase(entry);
    }
    template <class Predicate>
    std::vector<Pointer> takeIf(Predicate predicate) {
        std::vector<Pointer> taken;
        const std::lock_guard lock(guard);
        for (auto entry = map_.begin(); entry != map_.end();) {
            if (predicate(*entry->second)) {
                taken.push_back(std::move(entry->second));
                entry = map_.erase(entry);
            } else {
                ++entry;
            }
        }
        return taken;
    }

    // For the records whose last release calls no driver.
    template <class Predicate>
    void forgetIf(Predicate predicate) {
        const std::lock_guard lock(guard);
        std::erase_if(map_, [&](const auto& entry) { return predicate(*entry.second); });
    }
    void forgetAll() {
        const std::lock_guard lock(guard);
        map_.clear();
    }

private:
    std::map<Handle, Pointer> map_;
};

}  // namespace TAVI::glt
