/*
 * Keeps the open buffer mappings of a share group under one mutex, and mirrors their number in an
 * atomic so that a lookup in an empty table takes no lock.
 */
#include "plugins/glt/mapping.h"

namespace TAVI::glt {

bool MappingTable::add(GLuint buffer, const Mapping& mapping) {
    const std::lock_guard lock(mutex_);
    // For a duplicate name, emplace leaves the mapping that is already there.
    const bool added = mappings_.emplace(buffer, mapping).second;
    size_.store(mappings_.size(), std::memory_order_relaxed);
    return added;
}

Mapping MappingTable::find(GLuint buffer) {
    if (empty()) return nullptr;
    const std::lock_guard lock(mutex_);
    const auto entry = mappings_.find(buffer);
    return entry == mappings_.end() ? nullptr : entry->second;
}

Mapping MappingTable::remove(GLuint buffer) {
    if (empty()) return nullptr;
    const std::lock_guard lock(mutex_);
    auto entry = mappings_.extract(buffer);
    size_.store(mappings_.size(), std::memory_order_relaxed);
    return entry ? std::move(entry.mapped()) : nullptr;
}

}  // namespace TAVI::glt
