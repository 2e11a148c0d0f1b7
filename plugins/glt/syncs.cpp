#include "plugins/glt/syncs.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <utility>

#include "plugins/glt/locks.h"
#include "plugins/glt/made_later.h"
#include "plugins/glt/registry.h"

namespace TAVI::glt {
namespace {

// Shared by the registry and the actions that use it. The driver's sync is destroyed when the last
// of them lets go, so a destroy overtakes neither the creation nor another thread's queued wait.
class GLTSyncProxy : public MadeLater<EGLSyncKHR> {
public:
    GLTSyncProxy(EGLDisplay owner, EGLenum sync_type) : display(owner), type(sync_type) {}

    ~GLTSyncProxy() {
        if (doomed && made() != EGL_NO_SYNC_KHR) egl<api::eglDestroySyncKHR>()(display, made());
    }

    const EGLDisplay display;
    const EGLenum type;
    std::atomic<bool> doomed = false;  // the application has destroyed it
};

using Proxy = std::shared_ptr<GLTSyncProxy>;

using Proxies = LockedRegistry<EGLSyncKHR, GLTSyncProxy, syncs_mutex>;

EGLSyncKHR addProxy(const Proxy& proxy) {
    Proxies::instance().put(proxy.get(), proxy);
    return proxy.get();
}

Proxy findProxy(EGLSyncKHR handle) {
    return Proxies::instance().find(handle);
}

ByteRange attribListRange(const EGLint* attrib_list) {
    size_t length = 0;
    while (attrib_list && attrib_list[length] != EGL_NONE) length += 2;
    return {0, (length + 1) * sizeof(EGLint)};
}

// A native fence from a sync file owns the file once it is made, and the answer promised that it
// would be: when the driver refuses it afterwards, nobody else is left to close the file.
// The last of several values is the one that counts.
void closeSyncFile(const EGLint* attrib_list) {
    EGLint file = EGL_NO_NATIVE_FENCE_FD_ANDROID;
    for (const EGLint* pair = attrib_list; pair && *pair != EGL_NONE; pair += 2) {
        if (pair[0] == EGL_SYNC_NATIVE_FENCE_FD_ANDROID) file = pair[1];
    }
    if (file >= 0) close(file);
}

template <class Entry, class... A>
typename Entry::Result withoutProxy(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, A... args) {
    return handle == EGL_NO_SYNC_KHR ? EGL_FALSE
                                     : waited(tls, egl<Entry>(), display, handle, args...);
}

// A waited call on the driver's sync.
template <class Entry, class... A>
typename Entry::Result _GeglSyncR(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, A... args) {
    const Proxy proxy = findProxy(handle);
    if (!proxy) return withoutProxy<Entry>(tls, display, handle, args...);
    return inContext(tls, [&] { return egl<Entry>()(display, proxy->get(), args...); });
}

// A deferred call on the driver's sync.
template <class Entry, class A>
typename Entry::Result _GeglSyncRA(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, A arg) {
    Proxy proxy = findProxy(handle);
    if (!proxy) return withoutProxy<Entry>(tls, display, handle, arg);
    laterInContext(tls, [=, used = std::move(proxy)] { egl<Entry>()(display, used->get(), arg); });
    return EGL_TRUE;
}

}  // namespace

EGLSyncKHR createSync(GLTTLS& tls, EGLDisplay display, EGLenum type, const EGLint* attrib_list) {
    auto* const create = egl<api::eglCreateSyncKHR>();
    if (!glt_deferred_make_current) return create(display, type, attrib_list);

    const Proxy proxy = std::make_shared<GLTSyncProxy>(display, type);
    std::optional<Block> copy;
    if (tls.threaded) copy = gltMemoryCopy(*tls.worker, attrib_list, attribListRange(attrib_list));
    if (copy) {
        tls.worker->post([=, attribs = std::move(*copy)] {
            const auto* list = reinterpret_cast<const EGLint*>(attribs.data);
            const EGLSyncKHR made = create(display, type, list);
            if (made == EGL_NO_SYNC_KHR && type == EGL_SYNC_NATIVE_FENCE_ANDROID) {
                closeSyncFile(list);
            }
            proxy->fill(made);
        });
        return addProxy(proxy);
    }
    proxy->fill(waited(tls, create, display, type, attrib_list));
    return proxy->get() == EGL_NO_SYNC_KHR ? EGL_NO_SYNC_KHR : addProxy(proxy);
}

EGLBoolean destroySync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle) {
    Proxy proxy = Proxies::instance().take(handle);
    if (!proxy) return withoutProxy<api::eglDestroySyncKHR>(tls, display, handle);
    proxy->doomed = true;
    laterInContext(tls, [last_use = std::move(proxy)] {});
    return EGL_TRUE;
}

EGLBoolean signalSync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLenum mode) {
    return _GeglSyncRA<api::eglSignalSyncKHR>(tls, display, handle, mode);
}

EGLint waitSync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLint flags) {
    return _GeglSyncRA<api::eglWaitSyncKHR>(tls, display, handle, flags);
}

EGLint clientWaitSync(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLint flags,
                      EGLTimeKHR timeout) {
    Proxy proxy = findProxy(handle);
    if (!proxy)
        return withoutProxy<api::eglClientWaitSyncKHR>(tls, display, handle, flags, timeout);
    return inContext(tls, [&] {
        if (!proxy->awaitReady(timeout)) return EGL_TIMEOUT_EXPIRED_KHR;
        EGLSyncKHR sync = proxy->get();
        auto* const wait = egl<api::eglClientWaitSyncKHR>();
        // A fence ends its wait itself, and is kept until then, also from a destroy made before
        // the driver saw the wait. A blocking wait on a reusable sync must leave it to a destroy,
        // which ends such a wait as if it signalled the sync: so does one that comes first.
        if (proxy->type != EGL_SYNC_REUSABLE_KHR || timeout == 0) {
            return wait(display, sync, flags, timeout);
        }
        if (proxy->doomed) return EGL_CONDITION_SATISFIED_KHR;
        const std::weak_ptr<GLTSyncProxy> watched = std::exchange(proxy, nullptr);
        const EGLint outcome = wait(display, sync, flags, timeout);
        return outcome == EGL_FALSE && watched.expired() ? EGL_CONDITION_SATISFIED_KHR : outcome;
    });
}

EGLBoolean getSyncAttrib(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle, EGLint attribute,
                         EGLint* value) {
    const Proxy proxy = findProxy(handle);
    if (proxy && !proxy->isReady() && attribute == EGL_SYNC_STATUS_KHR && value) {
        *value = EGL_UNSIGNALED_KHR;
        return EGL_TRUE;
    }
    return _GeglSyncR<api::eglGetSyncAttribKHR>(tls, display, handle, attribute, value);
}

EGLint dupNativeFence(GLTTLS& tls, EGLDisplay display, EGLSyncKHR handle) {
    if (handle == EGL_NO_SYNC_KHR) return EGL_NO_NATIVE_FENCE_FD_ANDROID;
    return _GeglSyncR<api::eglDupNativeFenceFDANDROID>(tls, display, handle);
}

EGLSyncKHR driverSyncOf(EGLSyncKHR handle) {
    const Proxy proxy = findProxy(handle);
    return proxy ? proxy->get() : handle;
}

EGLBoolean destroyCoreSync(GLTTLS& tls, api::eglDestroySync::Function* driver, EGLDisplay display,
                           EGLSync handle) {
    if (findProxy(handle)) return destroySync(tls, display, handle);
    return waited(tls, driver, display, handle);
}

void forgetSyncsOf(EGLDisplay display) {
    Proxies::instance().forgetIf(
        [display](const GLTSyncProxy& proxy) { return proxy.display == display; });
}

void forgetAllSyncs() {
    Proxies::instance().forgetAll();
}

}  // namespace TAVI::glt
