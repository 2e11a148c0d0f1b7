#pragma once

#include "plugins/glt/calls.h"

// The KHR sync calls. The application holds a proxy, so that creating a sync need not wait for the
// worker. Any thread may use a proxy. A handle that is no proxy goes to the driver as it is, in a
// waited call; EGL_NO_SYNC_KHR fails at once.
namespace TAVI::glt {

EGLSyncKHR createSync(GLTTLS& tls, EGLDisplay display, EGLenum type, const EGLint* attrib_list);
EGLBoolean destroySync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle);
EGLBoolean signalSync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLenum mode);
EGLint waitSync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLint flags);
EGLint clientWaitSync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLint flags,
                      EGLTimeKHR timeout);
EGLBoolean getSyncAttrib(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLint attribute,
                         EGLint* value);
EGLint dupNativeFence(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle);

// The driver's sync that `handle` stands for, once made; a handle that is no proxy as it is.
EGLSyncKHR driverSyncOf(EGLSyncKHR handle);

// The core sync calls, which the driver lets take a KHR sync too, and so a proxy.
EGLBoolean destroyCoreSync(GLTTLS& tls, api::eglDestroySync::Function* driver, EGLDisplay display,
                           EGLSync handle);
template <class R, class... A>
R onDriverSync(GLTTLS& tls, R (*driver)(EGLDisplay, EGLSync, A...), EGLDisplay display,
               EGLSync handle, Arg<A>... args) {
    return waited(tls, driver, display, driverSyncOf(handle), args...);
}

// For syncs that end with their display, or with the library. Neither calls the driver.
void forgetSyncsOf(EGLDisplay display);
void forgetAllSyncs();

}  // namespace TAVI::glt
