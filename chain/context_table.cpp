/*
 * Keeps one process-wide map from EGL context to its record, with each access made under
 * context_mutex. Records go in and out by value, so no caller is left with a reference into the
 * map once the lock is released.
 */
#include "chain/context_table.h"

#include <map>

#include "core/hook_table.h"
#include "platform/immortal.h"
#include "tables/context_attributes.h"

constinit std::mutex context_mutex;

namespace {

constexpr TAVIContext default_context;

std::map<EGLContext, TAVIContext>& context_table() {
    static TAVI::Immortal<std::map<EGLContext, TAVIContext>> table;
    return *table;
}

}  // namespace

void TAVIContext::add(EGLDisplay, EGLConfig, EGLContext context, const EGLint* attrib_list) {
    if (context == EGL_NO_CONTEXT) return;
    const uint32_t table =
        TAVI::requestedClientVersion(attrib_list) > 1 ? TAVI::kGles2Table : TAVI::kGles1Table;
    // The lock is left to restore(), because std::mutex is not recursive and taking it here too
    // would deadlock.
    restore(context, {table});
}

std::optional<TAVIContext> TAVIContext::remove(EGLDisplay, EGLContext context) {
    const std::lock_guard lock(context_mutex);
    const auto entry = context_table().extract(context);
    return entry ? std::optional(entry.mapped()) : std::nullopt;
}

void TAVIContext::restore(EGLContext context, TAVIContext record) {
    const std::lock_guard lock(context_mutex);
    // Replaces a record still stored under the same handle value, where a plain insert would keep
    // the old one.
    context_table().insert_or_assign(context, record);
}

TAVIContext TAVIContext::get(EGLContext context) {
    const std::lock_guard lock(context_mutex);
    const auto entry = context_table().find(context);
    return entry != context_table().end() ? entry->second : default_context;
}

void TAVIContext::clear() {
    const std::lock_guard lock(context_mutex);
    context_table().clear();
}
