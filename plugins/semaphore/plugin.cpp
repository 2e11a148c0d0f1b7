#include "plugins/semaphore/plugin.h"

#include <string_view>

#include "chain/callchain.h"
#include "core/host_services.h"
#include "plugins/semaphore/semaphore_ext.h"
#include "tables/api.h"

namespace TAVI {
namespace {

constinit TAVI_hook_t* semaphore_raw_hook = nullptr;

// A sync belongs to the display of the current context, whichever display the caller names.
EGLDisplay displayForSyncs(EGLDisplay named) {
    if (named == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    return driverForCallingThread().function<api::eglGetCurrentDisplay>()();
}

EGLSemaphoreQVX eglCreateSemaphoreQVX(EGLDisplay /*display*/, EGLenum type,
                                      const EGLAttrib* /*attributes*/) {
    const auto semaphore = SemaphoreExt::Create(semaphore_raw_hook, type);
    return semaphore ? semaphore->ToEGLSemaphoreQVX() : nullptr;
}

EGLBoolean eglDestroySemaphoreQVX(EGLDisplay /*display*/, EGLSemaphoreQVX handle) {
    return SemaphoreExt::Destroy(handle);
}

EGLBoolean eglSignalSemaphoreQVX(EGLDisplay display, EGLSemaphoreQVX handle, EGLint /*flags*/) {
    const auto semaphore = SemaphoreExt::GetFrom(handle);
    return semaphore && semaphore->Signal(displayForSyncs(display));
}

EGLBoolean eglWaitSemaphoreQVX(EGLDisplay display, EGLSemaphoreQVX handle, EGLint flags) {
    const auto semaphore = SemaphoreExt::GetFrom(handle);
    return semaphore && semaphore->Wait(displayForSyncs(display), flags);
}

EGLBoolean eglGetSemaphoreAttribKHR(EGLDisplay /*display*/, EGLSemaphoreQVX handle,
                                    EGLint attribute, EGLint* value) {
    const auto semaphore = SemaphoreExt::GetFrom(handle);
    if (!semaphore || !value) return EGL_FALSE;
    switch (attribute) {
        case EGL_SYNC_STATUS_KHR:
            *value = semaphore->GetCounter();
            return EGL_TRUE;
        case EGL_SYNC_TYPE_KHR:
            *value = static_cast<EGLint>(semaphore->GetType());
            return EGL_TRUE;
        default:
            return EGL_FALSE;
    }
}

void* findExtensionFunction(std::string_view name) {
    if (name == "eglCreateSemaphoreQVX") return addressOf(eglCreateSemaphoreQVX);
    if (name == "eglDestroySemaphoreQVX") return addressOf(eglDestroySemaphoreQVX);
    if (name == "eglSignalSemaphoreQVX") return addressOf(eglSignalSemaphoreQVX);
    if (name == "eglWaitSemaphoreQVX") return addressOf(eglWaitSemaphoreQVX);
    if (name == "eglGetSemaphoreAttribKHR") return addressOf(eglGetSemaphoreAttribKHR);
    return nullptr;
}

api::eglGetProcAddress::Result eglGetProcAddress(const char* name) {
    if (void* function = findExtensionFunction(name)) {
        return reinterpret_cast<api::eglGetProcAddress::Result>(function);
    }
    return nextFunction<api::eglGetProcAddress>(currentThread())(name);
}

int plugin_init() {
    semaphore_raw_hook = TAVI_get_raw_ddk_hook();
    return kAccept;
}

// No timeline thread may outlast the code of this library or of the driver.
void plugin_deinit() {
    SemaphoreExt::ReleaseAll();
}

int plugin_process_init() {
    return kAccept;
}

int plugin_thread_init() {
    return kAccept;
}

void plugin_thread_deinit() {}

void* plugin_get_address(const char* name, int /*table*/) {
    return std::string_view(name) == api::eglGetProcAddress::name ? addressOf(eglGetProcAddress)
                                                                  : nullptr;
}

constinit TAVI_plugin_t descriptor = {
    .init = plugin_init,
    .deinit = plugin_deinit,
    .process_init = plugin_process_init,
    .thread_init = plugin_thread_init,
    .thread_deinit = plugin_thread_deinit,
    .get_address = plugin_get_address,
};

}  // namespace
}  // namespace TAVI

TAVI_plugin_t* get_libTAVI_semaphore_sym() {
    return &TAVI::descriptor;
}
