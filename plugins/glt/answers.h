#pragma once

#include <cstddef>
#include <utility>

#include "plugins/glt/calls.h"

// GL calls that are answered, dropped or made in another form.
namespace TAVI::glt {

template <auto kAnswer, class R, class... A>
R constant(GLTTLS& /*tls*/, R (*driver)(A...), Arg<A>... args) {
    return glt_deferred_make_current ? kAnswer : driver(args...);
}

inline void dropped(GLTTLS& /*tls*/, void (*driver)()) {
    if (!glt_deferred_make_current) driver();
}

// Calls after which threaded mode may no longer keep the driver's promises to the thread.
template <class... A>
void deferredSettingMode(GLTTLS& tls, void (*driver)(A...), Arg<A>... args) {
    deferred(tls, driver, args...);
    tls.settleMode();
}

template <class... A>
void waitedSettingMode(GLTTLS& tls, void (*driver)(A...), Arg<A>... args) {
    waited(tls, driver, args...);
    tls.settleMode();
}

// Names that reach the plugin are those that the layer does not know.
api::eglGetProcAddress::Result getProcAddress(GLTTLS& tls, api::eglGetProcAddress::Function* driver,
                                              const char* name);

const GLubyte* getString(GLTTLS& tls, api::glGetString::Function* driver, GLenum name);
void getIntegerv(GLTTLS& tls, api::glGetIntegerv::Function* driver, GLenum pname, GLint* data);

// Posts the vector form of a constant attribute as the form `Scalar`, which takes `kCount` values.
template <class Scalar, size_t kCount, class T>
void asScalars(GLTTLS& tls, void (*driver)(GLuint, const T*), GLuint index, const T* values) {
    if (!tls.threaded || !values) return waited(tls, driver, index, values);
    [&]<size_t... kPlace>(std::index_sequence<kPlace...>) {
        postCall(*tls.worker, tls.function<Scalar>(), index, values[kPlace]...);
    }
    (std::make_index_sequence<kCount>());
}

}  // namespace TAVI::glt
