#pragma once

#include <string_view>

#include "chain/callchain.h"
#include "tables/api.h"
#include "tests/core/blank_library.h"

namespace test {

// A plugin library that accepts everything, joins the chains of glClear and eglSwapBuffers, and
// notes each thing that happens to it under its letter.
template <char kLetter>
class ProbePlugin : public BlankLibrary {
public:
    static inline const std::string kName = std::string("libblank_") + kLetter + ".so";
    static inline TAVI_plugin_t* self = nullptr;

    ProbePlugin() : BlankLibrary(kName) {
        self = &plugin();
        *self = {
            .init = [] { return accept("init"); },
            .deinit = [] { accept("deinit"); },
            .process_init = [] { return accept("process_init"); },
            .thread_init = [] { return accept("thread_init"); },
            .thread_deinit = [] { accept("thread_deinit"); },
            .get_address = getAddress,
        };
    }

    static void clear(GLbitfield mask) { passOn<TAVI::api::glClear>(mask); }

private:
    static int accept(const char* event) {
        note(std::string{kLetter, ' '} + event);
        return TAVI::kAccept;
    }

    template <class Entry, class... Args>
    static typename Entry::Result passOn(Args... args) {
        accept(Entry::name);
        return TAVI::nextFunction<Entry>(TLSHeader::at(self->tls_offset))(args...);
    }

    static void* getAddress(const char* name, int /*table*/) {
        if (name == std::string_view("glClear")) return TAVI::addressOf(clear);
        if (name != std::string_view("eglSwapBuffers")) return nullptr;
        return TAVI::addressOf(&passOn<TAVI::api::eglSwapBuffers, EGLDisplay, EGLSurface>);
    }
};

using PluginA = ProbePlugin<'a'>;
using PluginB = ProbePlugin<'b'>;

}  // namespace test
