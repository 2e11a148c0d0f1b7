// EGL functions that the layer does not list, which a driver may still offer.
//
// A recorder stands for each function that the layer lists. Of the others, a GL function would act
// on the application thread's second context, not on the application's, so none is given. An EGL
// function mostly acts on no context, and then the driver's own serves on the calling thread.

#include <atomic>
#include <cstring>
#include <string_view>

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

constinit std::atomic<PFNEGLLABELOBJECTKHRPROC> driver_label_object = nullptr;

// A sync's handle may be the engine's.
EGLint LabelObject(EGLDisplay aDisplay, EGLenum aType, EGLObjectKHR aObject, EGLLabelKHR aLabel) {
    if (aType == EGL_OBJECT_SYNC_KHR) aObject = EglSyncs().GetSync(aObject);
    return driver_label_object.load(std::memory_order_relaxed)(aDisplay, aType, aObject, aLabel);
}

Procedure DriversFunction(Dispatcher& aDispatcher, const char* aName) {
    Procedure function = aDispatcher.Call<Cmd_eglGetProcAddress>(aName);
    if (!function || std::string_view(aName) != "eglLabelObjectKHR") return function;
    driver_label_object = reinterpret_cast<PFNEGLLABELOBJECTKHRPROC>(function);
    return reinterpret_cast<Procedure>(LabelObject);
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
