// A plugin library, as small as one can be while it uses the descriptor the way plugins do: it
// counts each thread's glDrawArrays calls and logs the count at every eglSwapBuffers.
//
// It links nothing of the layer. To use it, list "libexample_plugin.so" under "PluginArray" and
// give the same name the value "enable" in the section of a process.

#include <cstdint>
#include <string_view>

#include "chain/callchain.h"
#include "core/plugin_descriptor.h"
#include "platform/log.h"
#include "platform/visibility.h"
#include "tables/api.h"

extern "C" TAVI_EXPORT TAVI_plugin_t TAVI_PLUGIN_T_SYM;

namespace {

namespace api = TAVI::api;

constinit TAVI_plugin_t& plugin = TAVI_PLUGIN_T_SYM;
constinit int slot = TAVI::kNoSlot;

TLSHeader& thisThread() {
    return TLSHeader::at(plugin.tls_offset);
}

// The count fits into the slot itself. A plugin with more state keeps a pointer there, sets it in
// thread_init and frees it in thread_deinit.
uintptr_t drawCount(TLSHeader& thread) {
    return reinterpret_cast<uintptr_t>(thread.slot(slot));
}

void drawArrays(GLenum mode, GLint first, GLsizei count) {
    TLSHeader& thread = thisThread();
    thread.slot(slot) = reinterpret_cast<void*>(drawCount(thread) + 1);
    TAVI::nextFunction<api::glDrawArrays>(thread)(mode, first, count);
}

EGLBoolean swapBuffers(EGLDisplay display, EGLSurface surface) {
    TLSHeader& thread = thisThread();
    plugin.log(TAVI::platform::kLogDebug, "example", "%zu draws", drawCount(thread));
    thread.slot(slot) = nullptr;
    return TAVI::nextFunction<api::eglSwapBuffers>(thread)(display, surface);
}

int init() {
    slot = plugin.register_tls();
    return slot != TAVI::kNoSlot ? TAVI::kAccept : TAVI::kRefuse;
}

void deinit() {
    plugin.unregister_tls(slot);
}

// Asked of threads too, since the process that loads the layer gets no process_init.
int acceptIfEnabled() {
    const std::string_view setting =
        plugin.get_setting(plugin.get_process_name(), "libexample_plugin.so");
    return setting == "enable" ? TAVI::kAccept : TAVI::kRefuse;
}

void* getAddress(const char* name, int /*table*/) {
    if (name == std::string_view("glDrawArrays")) return TAVI::addressOf(drawArrays);
    if (name == std::string_view("eglSwapBuffers")) return TAVI::addressOf(swapBuffers);
    return nullptr;
}

}  // namespace

constinit TAVI_plugin_t TAVI_PLUGIN_T_SYM = {
    .init = init,
    .deinit = deinit,
    .process_init = acceptIfEnabled,
    .thread_init = acceptIfEnabled,
    .get_address = getAddress,
};
