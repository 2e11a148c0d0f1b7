#pragma once

#include <cstddef>

#include "platform/noop.h"
#include "tables/prototype.h"

namespace TAVI {

inline constexpr int kGles1Table = 0;  // serves GLES 1.x contexts
inline constexpr int kGles2Table = 1;  // serves GLES 2.0 and later
inline constexpr size_t kGlTableCount = 2;

// Hook indices number the EGL entries, then GL table 0, then GL table 1.
inline constexpr size_t kHookCount = kEglCount + kGlTableCount * kGlCount;

// Whether a hook-table entry is a function of the driver, rather than the stand-in for one.
inline bool isImplemented(void* entry) {
    return entry != addressOf(TAVI_noop);
}

}  // namespace TAVI

// One function for each hook index. In the driver's tables no entry is null.
struct TAVI_hook_t {
    void* egl[TAVI::kEglCount];
    void* gl[TAVI::kGlTableCount][TAVI::kGlCount];

    void*& operator[](size_t hook_index) {
        if (hook_index < TAVI::kEglCount) return egl[hook_index];
        const size_t gl_index = hook_index - TAVI::kEglCount;
        return gl[gl_index / TAVI::kGlCount][gl_index % TAVI::kGlCount];
    }

    void* operator[](size_t hook_index) const {
        return const_cast<TAVI_hook_t&>(*this)[hook_index];
    }

    // `hooks.function<api::eglGetError>()()`
    template <class Entry>
    typename Entry::Function* function() const {
        static_assert(Entry::list == TAVI::List::egl, "a GL function needs its table");
        return Entry::cast(egl[Entry::index]);
    }

    // `hooks.function<api::glClear>(table)(mask)`; an EGL function ignores the table.
    template <class Entry>
    typename Entry::Function* function([[maybe_unused]] int gl_table) const {
        if constexpr (Entry::list == TAVI::List::egl) {
            return function<Entry>();
        } else {
            return Entry::cast(gl[gl_table][Entry::index]);
        }
    }
};

static_assert(sizeof(TAVI_hook_t) == 2170 * sizeof(void*));
