// EGL functions that the layer does not list, which a driver may still offer.
//
// A recorder stands for each function that the layer lists. Of the others, a GL function would act
// on the application thread's second context, not on the application's, so none is given. An EGL
// function mostly acts on no context, and then the driver's own serves on the calling thread, once
// that thread's back end has replayed what was recorded before.

#include <atomic>
#include <cstring>
#include <string_view>

#include "core/egl_debug.h"
#include "platform/preface.h"
#include "plugins/glt20/recorders/egl_shapes.h"
#include "plugins/glt20/sync_proxy.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

using Procedure = __eglMustCastToProperFunctionPointerType;

// Those that are another EGL function under a second name, with the same parameters.
constexpr std::pair<std::string_view, std::string_view> kSameFunctions[] = {
    {"eglCreateSync64KHR", "eglCreateSync"},
    {"eglSwapBuffersWithDamageEXT", "eglSwapBuffersWithDamageKHR"},
};

// Those that act on the current context or draw surface, which only the back end has.
constexpr std::string_view kOnTheCurrentContext[] = {
    "eglPostSubBufferNV",
    "eglStreamConsumerGLTextureExternalAttribsNV",
    "eglSwapBuffersRegion2NOK",
    "eglSwapBuffersRegionNOK",
};

// A thread that has never called the engine, or has no object of the host yet, has recorded
// nothing. The driver's function replaces the error of the EGL call before, so eglGetError then
// asks the driver.
void ReplayWhatTheCallingThreadRecorded() {
    Dispatcher* dispatcher = Dispatcher::FindCurrent();
    if (!dispatcher) return;
    dispatcher->ClearEglError();
    if (Backend* backend = dispatcher->GetBackend()) backend->FlushAndWait();
}

constinit std::atomic<PFNEGLLABELOBJECTKHRPROC> driver_label_object = nullptr;

// A sync's handle may be the engine's.
EGLint LabelObject(EGLDisplay aDisplay, EGLenum aType, EGLObjectKHR aObject, EGLLabelKHR aLabel) {
    ReplayWhatTheCallingThreadRecorded();
    if (aType == EGL_OBJECT_SYNC_KHR) aObject = EglSyncs().GetSync(aObject);
    return driver_label_object.load(std::memory_order_relaxed)(aDisplay, aType, aObject, aLabel);
}

Procedure DriversFunction(Dispatcher& aDispatcher, const char* aName) {
    Procedure function = aDispatcher.Call<Cmd_eglGetProcAddress>(aName);
    if (!function) return nullptr;
    if (std::string_view(aName) == "eglLabelObjectKHR") {
        driver_label_object = reinterpret_cast<PFNEGLLABELOBJECTKHRPROC>(function);
        return TAVI::eglDebugFunction(aName, reinterpret_cast<Procedure>(LabelObject));
    }
    // With every stub taken, the function still serves, only without waiting.
    void* prefaced =
        TAVI::platform::withPreface(TAVI::addressOf(function), ReplayWhatTheCallingThreadRecorded);
    return TAVI::eglDebugFunction(aName,
                                  prefaced ? reinterpret_cast<Procedure>(prefaced) : function);
}

}  // namespace

template <>
Procedure GenernalEglGlesInternal<Cmd_eglGetProcAddress>::Call(Dispatcher& aDispatcher,
                                                               const char* aName) {
    if (void* recorder = Util::GetEglGlesAddress(aName, 2)) {
        return reinterpret_cast<Procedure>(recorder);
    }
    if (!aName || std::strncmp(aName, "egl", 3) != 0) return nullptr;
    for (const auto& [name, same] : kSameFunctions) {
        if (name == aName) {
            return reinterpret_cast<Procedure>(Util::GetEglGlesAddress(same.data(), 2));
        }
    }
    for (const std::string_view name : kOnTheCurrentContext) {
        if (name == aName) return nullptr;
    }
    return DriversFunction(aDispatcher, aName);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
