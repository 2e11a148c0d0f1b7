// The EGL half of the fake driver: one display, one configuration, and contexts that can be current
// on one thread at a time. Every sync is signalled from the start.

#include <utility>

#include "platform/process.h"
#include "platform/thread_words.h"
#include "tests/support/fake_forward.h"
#include "tests/support/fake_internal.h"

namespace fake {
namespace {

using test::fromBits;
using test::toBits;

// The sync functions refuse a display other than this one; the other functions here accept
// whatever display they are given.
constexpr Bits kDisplay = 0xD15;
constexpr Bits kConfig = 0xC0F;

// The zero serves as EGL_FALSE and as a null handle alike, so functions of either kind can return
// it directly.
Bits refuse(EGLint error) {
    raiseEglError(error);
    return 0;
}

// T sets how many bytes are written, so it must match the type that the EGL function's out
// parameter points to. A null pointer is skipped.
template <class T>
void store(const Call& call, size_t position, T value) {
    if (T* out = call.arg<T*>(position)) *out = value;
}

// A context destroyed while current stays in the map until its thread lets go of it, yet counts as
// missing here. The pointer holds until that entry is erased, since map entries do not move.
Context* findContext(Objects& objects, EGLContext handle) {
    const auto found = objects.contexts.find(handle);
    return found != objects.contexts.end() && !found->second.destroyed ? &found->second : nullptr;
}

Bits createContext(Objects& objects, const Call& call) {
    const Context* shared = findContext(objects, call.arg<EGLContext>(2));
    // A null share handle means no sharing; a handle that finds no live context is refused.
    if (call.args[2] && !shared) return refuse(EGL_BAD_CONTEXT);

    Context context;
    // Contexts that share hold the same group, so its names and buffers last until the last of
    // those contexts is erased.
    context.group = shared ? shared->group : std::make_shared<ShareGroup>();
    for (const EGLint* pair = call.arg<EGLint*>(3); pair && *pair != EGL_NONE; pair += 2) {
        if (pair[0] == EGL_CONTEXT_CLIENT_VERSION) context.version = pair[1];
    }
    const Bits handle = objects.newHandle();
    objects.contexts[fromBits<EGLContext>(handle)] = context;
    return handle;
}

Bits destroyContext(Objects& objects, const Call& call) {
    Context* context = findContext(objects, call.arg<EGLContext>(1));
    if (!context) return refuse(EGL_BAD_CONTEXT);
    context->destroyed = true;
    // While a thread still has the context current, only the flag is set, and makeCurrent() erases
    // the entry later.
    if (context->thread == 0) objects.contexts.erase(call.arg<EGLContext>(1));
    return EGL_TRUE;
}

Bits makeCurrent(Objects& objects, EGLSurface draw, EGLSurface read, EGLContext handle) {
    const pid_t self = TAVI::platform::threadId();
    Context* context = findContext(objects, handle);
    // Both refusals come before any state changes, so a failed call leaves the former context
    // current.
    if (handle != EGL_NO_CONTEXT && !context) return refuse(EGL_BAD_CONTEXT);
    if (context && context->thread != 0 && context->thread != self) return refuse(EGL_BAD_ACCESS);

    // The old context is let go before the new one is claimed. When both are the same, the thread
    // is cleared here and set again below; in the other order the context would end up owned by no
    // thread. The new one cannot be the entry erased here, because findContext() passes over
    // destroyed contexts.
    if (Context* previous = currentContext(objects)) {
        previous->thread = 0;
        if (previous->destroyed) objects.contexts.erase(thisThread().context);
    }
    if (context) context->thread = self;
    ThreadState& thread = thisThread();
    thread.context = handle;
    thread.draw = draw;
    thread.read = read;
    // This follows the update of the thread's state, because the expected word depends on whether
    // a context is current.
    TAVI::platform::threadWord(TAVI::platform::ThreadWord::driver) = ownWord();
    return EGL_TRUE;
}

Bits queryContext(Objects& objects, const Call& call) {
    const Context* context = findContext(objects, call.arg<EGLContext>(1));
    if (!context) return refuse(EGL_BAD_CONTEXT);
    // An attribute that is not handled below reads as zero, and the call still succeeds.
    EGLint value = 0;
    if (call.args[2] == EGL_CONTEXT_CLIENT_VERSION) value = context->version;
    if (call.args[2] == EGL_CONTEXT_CLIENT_TYPE) value = EGL_OPENGL_ES_API;
    store<EGLint>(call, 3, value);
    return EGL_TRUE;
}

std::optional<Bits> behaveAsSync(Objects& objects, const Call& call) {
    const std::string_view name = call.name;
    if (call.args[0] != kDisplay) return refuse(EGL_BAD_DISPLAY);
    // Creation has to come before the lookup below, as its second argument is a sync type and not
    // a handle.
    if (name.starts_with("eglCreateSync")) return *objects.syncs.insert(objects.newHandle()).first;
    if (!objects.syncs.contains(call.args[1])) return refuse(EGL_BAD_PARAMETER);
    if (name.starts_with("eglDestroySync")) objects.syncs.erase(call.args[1]);
    if (name.starts_with("eglClientWaitSync")) return EGL_CONDITION_SATISFIED;
    // The KHR query writes an EGLint and the core one an EGLAttrib, which is wider on 64-bit
    // platforms, so each needs its own store.
    if (name == "eglGetSyncAttribKHR") store<EGLint>(call, 3, EGL_SIGNALED);
    if (name == "eglGetSyncAttrib") store<EGLAttrib>(call, 3, EGL_SIGNALED);
    return EGL_TRUE;
}

}  // namespace

std::optional<Bits> behaveAsEgl(Objects& objects, const Call& call) {
    const std::string_view name = call.name;
    ThreadState& thread = thisThread();
    // Each call that arrives here clears the thread's error first, and a refusal sets it anew.
    // After a makeCurrent() refused with EGL_BAD_ACCESS, one eglGetError answers that and a second
    // answers EGL_SUCCESS.
    const EGLint last_error = std::exchange(thread.error, EGL_SUCCESS);

    if (name == "eglGetError") return last_error;
    if (name == "eglGetProcAddress") {
        const std::string_view wanted = call.arg<const char*>(0);
        return isOmitted(wanted) ? 0 : toBits(findFunction(wanted));
    }
    if (name == "eglGetDisplay" || name == "eglGetPlatformDisplay") return kDisplay;
    if (name == "eglQueryString") return toBits<const char*>("");
    if (name == "eglQueryAPI") return EGL_OPENGL_ES_API;
    if (name == "eglChooseConfig") {
        // With no room for a configuration only the count is stored, which is how callers ask how
        // many there are.
        if (call.arg<EGLint>(3) > 0) store(call, 2, fromBits<EGLConfig>(kConfig));
        store<EGLint>(call, 4, 1);
        return EGL_TRUE;
    }

    if (name == "eglCreateContext") return createContext(objects, call);
    if (name == "eglDestroyContext") return destroyContext(objects, call);
    if (name == "eglQueryContext") return queryContext(objects, call);
    if (name == "eglMakeCurrent") {
        return makeCurrent(objects, call.arg<EGLSurface>(1), call.arg<EGLSurface>(2),
                           call.arg<EGLContext>(3));
    }
    if (name == "eglReleaseThread") return makeCurrent(objects, nullptr, nullptr, EGL_NO_CONTEXT);
    if (name == "eglGetCurrentContext") return toBits(thread.context);
    if (name == "eglGetCurrentDisplay") return thread.context ? kDisplay : 0;
    if (name == "eglGetCurrentSurface") {
        return toBits(call.args[0] == EGL_READ ? thread.read : thread.draw);
    }

    if (name == "eglDebugMessageControlKHR") {
        objects.debug_callback = call.arg<EGLDEBUGPROCKHR>(0);
        return EGL_SUCCESS;
    }
    if (name == "eglQueryDebugKHR") {
        if (call.args[0] != EGL_DEBUG_CALLBACK_KHR) return refuse(EGL_BAD_ATTRIBUTE);
        store<EGLAttrib>(call, 1, static_cast<EGLAttrib>(toBits(objects.debug_callback)));
        return EGL_TRUE;
    }
    if (name == "eglLabelObjectKHR") {
        if (call.args[1] == EGL_OBJECT_THREAD_KHR) {
            thread.label = call.arg<EGLLabelKHR>(3);
        } else {
            // A display is its own object, so its label is filed under argument 0, here 0xD15.
            // Other objects are filed under the handle in argument 2.
            objects.labels[call.args[call.args[1] == EGL_OBJECT_DISPLAY_KHR ? 0 : 2]] =
                call.arg<EGLLabelKHR>(3);
        }
        return EGL_SUCCESS;
    }

    // This test must precede the one for eglCreate, or new syncs would get a handle without being
    // entered in the set that later sync calls search.
    if (name.find("Sync") != std::string_view::npos) return behaveAsSync(objects, call);
    if (name.starts_with("eglCreate")) return objects.newHandle();
    return std::nullopt;
}

namespace {

EGLint debugMessageControl(EGLDEBUGPROCKHR callback, const EGLAttrib* attribs) {
    return forward<EGLint>("eglDebugMessageControlKHR", false, false, callback, attribs);
}

// This is the one of the three that answers an EGLBoolean, hence the true flag, which makes its
// fallback EGL_TRUE.
EGLBoolean queryDebug(EGLint attribute, EGLAttrib* value) {
    return forward<EGLBoolean>("eglQueryDebugKHR", false, true, attribute, value);
}

EGLint labelObject(EGLDisplay display, EGLenum type, EGLObjectKHR object, EGLLabelKHR label) {
    return forward<EGLint>("eglLabelObjectKHR", false, false, display, type, object, label);
}

}  // namespace

// The two fields have different readers: eglGetError takes the first, and the report to the debug
// callback uses the second.
void raiseEglError(EGLint error) {
    thisThread().error = error;
    thisThread().raised = error;
}

void* findDebugFunction(std::string_view name) {
    if (name == "eglDebugMessageControlKHR") return reinterpret_cast<void*>(debugMessageControl);
    if (name == "eglQueryDebugKHR") return reinterpret_cast<void*>(queryDebug);
    if (name == "eglLabelObjectKHR") return reinterpret_cast<void*>(labelObject);
    return nullptr;
}

}  // namespace fake
