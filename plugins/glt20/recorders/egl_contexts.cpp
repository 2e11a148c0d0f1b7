// Contexts and what is current.
//
// A registered context is split over two threads: the back end has it current with the
// application's surfaces, and the application thread has its second context current without any.
// Any other context is current on the application thread alone.

#include "plugins/glt20/recorders/egl_shapes.h"
#include "plugins/glt20/recorders/fork.h"
#include "plugins/glt20/shutdown.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

// The two Bind functions answer an EGL error. A thread that fails keeps its binding.
EGLint ErrorOf(EGLBoolean aResult, EGLint aError) {
    if (aResult != EGL_FALSE) return EGL_SUCCESS;
    return aError != EGL_SUCCESS ? aError : EGL_BAD_ACCESS;
}

// A call that succeeds leaves the thread's error at EGL_SUCCESS, so only a failure asks for it.
EGLint BindThisThread(Dispatcher& aDispatcher, const Binding& aTo) {
    const EGLBoolean made =
        aDispatcher.Call<Cmd_eglMakeCurrent>(aTo.display, aTo.draw, aTo.read, aTo.context);
    if (made != EGL_FALSE) return EGL_SUCCESS;
    return ErrorOf(made, aDispatcher.Call<Cmd_eglGetError>());
}

// The back end's binding in two halves, so that this thread may bind its own context meanwhile.
void AskBackendToBind(Backend& aBackend, const Binding& aTo) {
    aBackend.DropSwapFenceWhenMade();
    aBackend.Ask<Cmd_eglMakeCurrent>({aTo.display, aTo.draw, aTo.read, aTo.context});
}

EGLint BackendBound(Dispatcher& aDispatcher, Backend& aBackend, const Binding& aTo) {
    const EGLBoolean made = aBackend.Answer<Cmd_eglMakeCurrent>();
    if (made != EGL_FALSE) {
        aBackend.SetCurrent(aTo);
        return EGL_SUCCESS;
    }
    // Nothing has run on the back end since, and this thread's own error is cleared with it.
    aDispatcher.Call<Cmd_eglGetError>();
    return ErrorOf(made, aBackend.Await<Cmd_eglGetError>({}));
}

EGLint BindBackend(Dispatcher& aDispatcher, Backend& aBackend, const Binding& aTo) {
    AskBackendToBind(aBackend, aTo);
    return BackendBound(aDispatcher, aBackend, aTo);
}

// What a split binding answered, and whether the context itself is not at fault: then it may do
// without the engine.
struct SplitResult {
    EGLint error = EGL_SUCCESS;
    bool cannot_split = false;
};

// The back end takes `aTo`, and this thread the second context, both at once. Should either fail,
// the other goes back to what it had: the back end to `aBackendBefore`, this thread to the context
// that it had current, which has no surfaces.
SplitResult Split(Dispatcher& aDispatcher, Backend& aBackend, EGLContextInfo& aInfo,
                  const Binding& aTo, const Binding& aBackendBefore) {
    const Binding here_before = {.display = aDispatcher.Call<Cmd_eglGetCurrentDisplay>(),
                                 .context = aDispatcher.Call<Cmd_eglGetCurrentContext>()};
    AskBackendToBind(aBackend, aTo);
    const EGLContext second = aInfo.SharedContext();
    const EGLint second_error =
        second ? BindThisThread(aDispatcher, {.display = aTo.display, .context = second})
               : EGL_BAD_ALLOC;

    const EGLint error = BackendBound(aDispatcher, aBackend, aTo);
    if (error != EGL_SUCCESS) {
        if (second_error == EGL_SUCCESS) {
            BindThisThread(aDispatcher,
                           here_before.context ? here_before : Binding{.display = aTo.display});
        }
        return {error};
    }
    if (second_error == EGL_SUCCESS) return {};
    BindBackend(aDispatcher, aBackend, aBackendBefore);
    return {second_error, true};
}

// Binds both threads, or neither.
SplitResult BindSplit(Dispatcher& aDispatcher, EGLContextInfo& aInfo, const Binding& aTo) {
    Backend* backend = aDispatcher.StartedBackend();
    if (!backend) return {EGL_BAD_ALLOC, true};

    // From another registered context, the back end goes back to it on failure.
    const Binding previous = aDispatcher.Current();
    if (aDispatcher.IsContextSplit()) return Split(aDispatcher, *backend, aInfo, aTo, previous);

    const Binding none = {.display = aTo.display};
    if (!previous.context) return Split(aDispatcher, *backend, aInfo, aTo, none);

    // A context of this thread alone may hold the surfaces that the back end needs. It lets go of
    // them, and takes them back should the split fail.
    BindThisThread(aDispatcher, {.display = previous.display});
    const SplitResult result = Split(aDispatcher, *backend, aInfo, aTo, none);
    if (result.error != EGL_SUCCESS) BindThisThread(aDispatcher, previous);
    return result;
}

// For an unregistered context, and for none. A split binding ends with it.
EGLint BindAlone(Dispatcher& aDispatcher, const Binding& aTo) {
    Backend* backend = aDispatcher.GetBackend();
    if (!backend) return BindThisThread(aDispatcher, aTo);

    backend->FlushAndWait();
    const Binding previous = aDispatcher.Current();
    EGLint error = BindThisThread(aDispatcher, aTo);
    if (error != EGL_SUCCESS && error != EGL_BAD_ACCESS) return error;
    BindBackend(aDispatcher, *backend, {.display = previous.display});
    if (error == EGL_SUCCESS) return error;

    // The back end was holding the surfaces. It takes them back should this thread still fail.
    error = BindThisThread(aDispatcher, aTo);
    if (error != EGL_SUCCESS) BindBackend(aDispatcher, *backend, previous);
    return error;
}

}  // namespace

Dispatcher* JoinForFork() {
    Dispatcher* dispatcher = Dispatcher::FindCurrent();
    if (!dispatcher || !dispatcher->IsContextSplit()) return nullptr;
    const bool joined = KeepingEglError(
        *dispatcher, [&] { return BindAlone(*dispatcher, dispatcher->Current()) == EGL_SUCCESS; });
    if (!joined) return nullptr;
    dispatcher->RecordNothing();
    return dispatcher;
}

void SplitAfterFork(Dispatcher& aDispatcher) {
    const Binding binding = aDispatcher.Current();
    const std::shared_ptr<EGLContextInfo> info =
        Dispatcher::GetEGLContextInfoManager()->GetEglContextInfo(binding.context);
    // Should the split fail, the context stays on this thread, and its calls with it.
    const bool split = info && KeepingEglError(aDispatcher, [&] {
                           return BindSplit(aDispatcher, *info, binding).error == EGL_SUCCESS;
                       });
    if (split) aDispatcher.SetupBackendAndState(info.get());
}

void ForgetBackendInChild() {
    EGLContextInfo::NoteFork();
    if (Dispatcher* dispatcher = Dispatcher::FindCurrent()) dispatcher->ForgetBackendInChild();
}

template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglMakeCurrent>::Call(Dispatcher& aDispatcher,
                                                             EGLDisplay aDisplay, EGLSurface aDraw,
                                                             EGLSurface aRead,
                                                             EGLContext aContext) {
    EGLContextInfoManager& registry = *Dispatcher::GetEGLContextInfoManager();
    std::shared_ptr<EGLContextInfo> info = registry.GetEglContextInfo(aContext);
    if (info && !info->IsOfThisProcess()) info.reset();
    const Binding binding = {aDisplay, aDraw, aRead, aContext};

    // The binding may be tried more than once, and undone, on both threads, while the driver
    // raises a message at each refusal. The program hears of the one that answers. From one split
    // context to another the back end goes on from the work before into the binding, and says
    // where its messages of this call begin; otherwise it has replayed everything first.
    TAVI::EglMessages& messages = aDispatcher.GetEglMessages();
    TAVI::EglMessages::Mark mark = messages.MarkNow();
    if (Backend* backend = aDispatcher.GetBackend()) {
        if (info && aDispatcher.IsContextSplit()) {
            backend->Place<Cmd_EglMark>({&messages, &mark.engine});
        } else {
            backend->FlushAndWait();
            mark = messages.MarkNow();
        }
    }

    EGLint error = EGL_SUCCESS;
    if (info) {
        const SplitResult split = BindSplit(aDispatcher, *info, binding);
        error = split.error;
        // A context that has not been used yet can do without the engine.
        if (split.cannot_split && !info->mState->IsInitialized()) {
            registry.RemoveEglContext(aDisplay, aContext);
            info.reset();
        }
    }
    if (!info) error = BindAlone(aDispatcher, binding);
    messages.KeepOnlyAnswer(mark, error);
    aDispatcher.SetEglError(error);
    if (error != EGL_SUCCESS) return EGL_FALSE;

    aDispatcher.SetCurrent(binding);
    aDispatcher.SetupBackendAndState(info.get());

    if (info && !info->mState->IsInitialized()) {
        info->mState->Init(aDispatcher);
        // A debug context has debug output on from the start.
        if (aDispatcher.GetBackend() && aDispatcher.IsGles20()) RouteDebugOutput(aDispatcher);
    }
    return EGL_TRUE;
}

// A context of another API is not called through the layer, so it has to stay on its own thread.
template <>
EGLContext GenernalEglGlesInternal<Cmd_eglCreateContext>::Call(Dispatcher& aDispatcher,
                                                               EGLDisplay aDisplay,
                                                               EGLConfig aConfig, EGLContext aShare,
                                                               const EGLint* aAttribs) {
    EGLContext context =
        aDispatcher.Call<Cmd_eglCreateContext>(aDisplay, aConfig, aShare, aAttribs);
    if (context) Shutdown::AfterDriverMadeContext();
    if (context && aDispatcher.GetApi() == EGL_OPENGL_ES_API) {
        Dispatcher::GetEGLContextInfoManager()->AddEglContext(context, aDisplay, aConfig, aShare,
                                                              aAttribs);
    }
    return context;
}

template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglDestroyContext>::Call(Dispatcher& aDispatcher,
                                                                EGLDisplay aDisplay,
                                                                EGLContext aContext) {
    Dispatcher::GetEGLContextInfoManager()->RemoveEglContext(aDisplay, aContext);
    return EglAsync<Cmd_eglDestroyContext>(aDispatcher, aDisplay, aContext);
}

// The driver may hand out every handle of the display again.
template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglTerminate>::Call(Dispatcher& aDispatcher,
                                                           EGLDisplay aDisplay) {
    if (Backend* backend = aDispatcher.GetBackend()) {
        backend->DropSwapFence();
        backend->FlushAndWait();
    }
    Dispatcher::GetEGLContextInfoManager()->RemoveDisplay(aDisplay);
    return aDispatcher.Call<Cmd_eglTerminate>(aDisplay);
}

template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglReleaseThread>::Call(Dispatcher& aDispatcher) {
    aDispatcher.DestroyBackendAndState();
    aDispatcher.SetCurrent({});
    aDispatcher.SetApi(EGL_OPENGL_ES_API);
    return aDispatcher.Call<Cmd_eglReleaseThread>();
}

template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglBindAPI>::Call(Dispatcher& aDispatcher, EGLenum aApi) {
    const EGLBoolean bound = aDispatcher.Call<Cmd_eglBindAPI>(aApi);
    if (bound != EGL_FALSE) aDispatcher.SetApi(aApi);
    return bound;
}

template <>
EGLContext GenernalEglGlesInternal<Cmd_eglGetCurrentContext>::Call(Dispatcher& aDispatcher) {
    return AnsweredHere(aDispatcher, aDispatcher.CurrentContext());
}

template <>
EGLDisplay GenernalEglGlesInternal<Cmd_eglGetCurrentDisplay>::Call(Dispatcher& aDispatcher) {
    return AnsweredHere(aDispatcher, aDispatcher.CurrentDisplay());
}

template <>
EGLSurface GenernalEglGlesInternal<Cmd_eglGetCurrentSurface>::Call(Dispatcher& aDispatcher,
                                                                   EGLint aWhich) {
    const bool is_known = aWhich == EGL_DRAW || aWhich == EGL_READ;
    return AnsweredHere(aDispatcher, aDispatcher.CurrentSurface(aWhich),
                        is_known ? EGL_SUCCESS : EGL_BAD_PARAMETER);
}

template <>
EGLint GenernalEglGlesInternal<Cmd_eglGetError>::Call(Dispatcher& aDispatcher) {
    const EGLint drivers = aDispatcher.Call<Cmd_eglGetError>();
    return aDispatcher.HasPendingEglError() ? aDispatcher.ClearEglError() : drivers;
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
