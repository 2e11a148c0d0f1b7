#pragma once

#include <cstddef>
#include <cstdint>

struct TAVI_hook_t;

namespace TAVI {

// The bits of an API mask: which chains a plugin joins.
inline constexpr uint32_t kApiEgl = 1 << 0;
inline constexpr uint32_t kApiGles1 = 1 << 1;
inline constexpr uint32_t kApiGles2 = 1 << 2;
inline constexpr uint32_t kApiAll = kApiEgl | kApiGles1 | kApiGles2;
inline constexpr uint32_t kDefaultApiMask = 0xFFFFFFFF;  // means kApiAll

// What init, process_init and thread_init answer. Any value but 0 refuses.
inline constexpr int kAccept = 0;
inline constexpr int kRefuse = 1;

// What register_tls answers when every slot is taken.
inline constexpr int kNoSlot = -2;

}  // namespace TAVI

// The whole contract between the host and a plugin. A plugin library exports one, writable, as
// "TAVI_PLUGIN_T_SYM". The host fills in its services, copies the descriptor, and calls `init`;
// what the plugin changes after that is not seen. docs/plugins.md tells the rest.
struct TAVI_plugin_t {
    // Filled by the plugin. init, process_init and thread_init run under the host's main mutex and
    // must not make a thread's first EGL call.
    int (*init)() = nullptr;            // at load; null accepts
    void (*deinit)() = nullptr;         // after a failed init, a refused process, or at unload
    int (*process_init)() = nullptr;    // once in each forked process; null refuses
    int (*thread_init)() = nullptr;     // at a thread's first EGL call; null refuses
    void (*thread_deinit)() = nullptr;  // at every thread's exit, accepted or not
    void* (*get_address)(const char* name, int table) = nullptr;  // at load; required
    uint32_t api_mask = TAVI::kDefaultApiMask;

    // Filled by the host; see core/host_services.h.
    int (*register_tls)() = nullptr;
    void (*unregister_tls)(int slot) = nullptr;
    int (*thread_update_callchain)(TAVI_plugin_t* self, uint32_t api_mask) = nullptr;
    const char* (*get_process_name)() = nullptr;
    TAVI_hook_t* (*get_ddk_hook)() = nullptr;
    const char* (*get_setting)(const char* section, const char* key) = nullptr;
    int (*log)(int priority, const char* tag, const char* format, ...) = nullptr;
    TAVI_hook_t* (*get_raw_ddk_hook)() = nullptr;
    int (*get_default_app_list)(uint32_t type, const char* const** list, uint64_t* count) = nullptr;
    uint8_t reserved = 0;
    const char* const* (*get_egl_names)() = nullptr;
    const char* const* (*get_gl_names)() = nullptr;

    // Filled by the plugin, optional: told the plugins of a thread whenever its chains are built.
    void (*plugins_applied)(const TAVI_plugin_t* list, size_t count) = nullptr;

    // Filled by the host: the offset from the thread pointer of the word that points at the
    // calling thread's TLSHeader.
    uint64_t tls_offset = 0;

    uint8_t spare[80] = {};
};

// Plugin libraries are built apart from the host.
static_assert(sizeof(TAVI_plugin_t) == 248);
static_assert(offsetof(TAVI_plugin_t, get_address) == 40);
static_assert(offsetof(TAVI_plugin_t, api_mask) == 48);
static_assert(offsetof(TAVI_plugin_t, register_tls) == 56);
static_assert(offsetof(TAVI_plugin_t, log) == 104);
static_assert(offsetof(TAVI_plugin_t, reserved) == 128);
static_assert(offsetof(TAVI_plugin_t, get_egl_names) == 136);
static_assert(offsetof(TAVI_plugin_t, plugins_applied) == 152);
static_assert(offsetof(TAVI_plugin_t, tls_offset) == 160);
static_assert(offsetof(TAVI_plugin_t, spare) == 168);
