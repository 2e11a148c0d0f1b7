#pragma once

#include "plugins/glt20/recorders/shapes.h"

// The shapes of EGL calls. Unlike those of GL calls, they are also reached without a back end.
namespace GLT20::Sorrelby::DispatcherImpl {

// An EGL call may have the driver raise GL debug messages in the current context, on either thread.
// While output is synchronous they reach the application before the call returns, as those of a GL
// call do. The context is the one current at the end.
class GlDebugOutputAtEnd {
public:
    explicit GlDebugOutputAtEnd(Dispatcher& aDispatcher) : mDispatcher(aDispatcher) {}
    ~GlDebugOutputAtEnd() {
        if (!mDispatcher.RecordsFreely()) [[unlikely]] {
            Deliver();
        }
    }
    GlDebugOutputAtEnd(const GlDebugOutputAtEnd&) = delete;
    GlDebugOutputAtEnd& operator=(const GlDebugOutputAtEnd&) = delete;

private:
    [[gnu::noinline]] void Deliver() {
        Backend* backend = mDispatcher.GetBackend();
        DebugOutput& debug = mDispatcher.GetState()->Debug();
        if (!backend || !debug.AwaitsEachCall()) return;
        backend->FlushAndWait();
        debug.Deliver();
    }

    Dispatcher& mDispatcher;
};

// Each EGL call replaces the error of the one before.
template <class Cmd>
Dispatcher& BeginEglCall() {
    Dispatcher& dispatcher = *Dispatcher::GetCurrent();
    if constexpr (!std::is_same_v<Cmd, Cmd_eglGetError>) dispatcher.ClearEglError();
    return dispatcher;
}

// Awaits an EGL call, and makes its error the one that eglGetError answers.
template <class Cmd>
typename Cmd::ReturnType AwaitWithError(Dispatcher& aDispatcher, Backend& aBackend,
                                        const typename Cmd::Args& aArgs) {
    const auto takeError = [&] {
        aDispatcher.Call<Cmd_eglGetError>();
        aDispatcher.SetEglError(aBackend.Await<Cmd_eglGetError>({}));
    };
    [[maybe_unused]] Cmd* record = aBackend.Place<Cmd>(aArgs);
    if constexpr (std::is_void_v<typename Cmd::ReturnType>) {
        takeError();
    } else {
        typename Cmd::ReturnType result = {};
        record->result = &result;
        takeError();
        return result;
    }
}

template <class Cmd, class... A>
auto EglAwaitedWithError(Dispatcher& aDispatcher, A... aArgs) {
    Backend* backend = aDispatcher.GetBackend();
    if (!backend) return aDispatcher.Call<Cmd>(aArgs...);
    return AwaitWithError<Cmd>(aDispatcher, *backend, {aArgs...});
}

// The error comes back in the same hand-over as the result, so that it costs no second wait.
template <class Cmd, class... A>
auto EglAwaited(Dispatcher& aDispatcher, A... aArgs) {
    return EglAwaitedWithError<Cmd>(aDispatcher, aArgs...);
}

// For a call that the engine answers itself, as the driver would have: eglGetError then answers
// that, not an error of an earlier call that the driver still holds for this thread.
template <class Result>
Result AnsweredHere(Dispatcher& aDispatcher, Result aResult, EGLint aError = EGL_SUCCESS) {
    aDispatcher.SetEglError(aError);
    return aResult;
}

// Queued and taken to succeed or, in conformance mode, awaited.
template <class Cmd, class... A>
typename Cmd::ReturnType EglAsync(Dispatcher& aDispatcher, A... aArgs) {
    Backend* backend = aDispatcher.GetBackend();
    if (!backend || !aDispatcher.IsEanbled(Feature::AsyncEglResult)) {
        return EglAwaited<Cmd>(aDispatcher, aArgs...);
    }
    backend->Place<Cmd>({aArgs...});
    return AnsweredHere<EGLBoolean>(aDispatcher, EGL_TRUE);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
