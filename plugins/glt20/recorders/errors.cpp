// Errors and debug messages, which arise in both contexts. A call that is made in both raises its
// error in both, so taking one from either context takes its twin from the other.

#include "plugins/glt20/recorders/shapes.h"

namespace GLT20::Sorrelby::DispatcherImpl {

template <>
GLenum GenernalEglGlesInternal<Cmd_glGetError>::Call(Dispatcher& aDispatcher) {
    Backend& backend = *aDispatcher.GetBackend();
    State& state = *aDispatcher.GetState();
    // The errors of the calls made here, in the second context.
    GLenum direct = GL_NO_ERROR;
    if (aDispatcher.MayHoldError()) {
        direct = aDispatcher.Call<Cmd_glGetError>();
        if (direct == GL_NO_ERROR) aDispatcher.NoteNoErrorHeld();
    }
    if (state.AwaitsErrorBeforeHeld()) backend.FlushAndWait();
    const GLenum first = state.TakeHeldError();
    if (first != GL_NO_ERROR) {
        backend.Place<Cmd_glGetError>({});
        backend.MayError();
        return first;
    }
    if (!backend.MayError()) return direct;
    const GLenum replayed = backend.Await<Cmd_glGetError>({});
    // A driver may hold several errors.
    if (replayed == GL_NO_ERROR) backend.MayError();
    // An error of this thread alone is the twin of one that a recorded call raised there.
    return replayed != GL_NO_ERROR ? replayed : direct;
}

namespace {

// Of the second context, which has the same debug output as the application's. The question leaves
// no error for the application.
bool IsEnabledHere(Dispatcher& aDispatcher, GLenum aCapability) {
    const GLenum earlier = aDispatcher.Call<Cmd_glGetError>();
    const GLboolean enabled = aDispatcher.Call<Cmd_glIsEnabled>(aCapability);
    aDispatcher.Call<Cmd_glGetError>();
    HoldError(aDispatcher, earlier);
    return enabled == GL_TRUE;
}

}  // namespace

void RouteDebugOutput(Dispatcher& aDispatcher) {
    using Route = DebugOutput::Route;
    DebugOutput& debug = aDispatcher.GetState()->Debug();
    const bool is_on = IsEnabledHere(aDispatcher, GL_DEBUG_OUTPUT);
    // A callback hears each message on the thread that made the call, as under the bare driver,
    // whichever kind of output is on.
    const bool awaits =
        is_on && (debug.GetCallback() || IsEnabledHere(aDispatcher, GL_DEBUG_OUTPUT_SYNCHRONOUS));
    const Route route = !is_on ? Route::Off : awaits ? Route::Await : Route::Log;
    if (route == debug.GetRoute()) return;
    Backend& backend = *aDispatcher.GetBackend();
    // What waits for the old route goes its way first: the messages of a call belong to the
    // callback and log as they were when it was made.
    if (debug.IsLogging()) {
        CollectDebugLog(aDispatcher);
    } else if (debug.AwaitsEachCall()) {
        backend.FlushAndWait();
        debug.Deliver();
    }
    const bool was_relaying = debug.IsRelaying();
    GLint most_logged = 0;
    if (is_on) aDispatcher.Call<Cmd_glGetIntegerv>(GL_MAX_DEBUG_LOGGED_MESSAGES, &most_logged);
    debug.SetRoute(route, most_logged);
    const bool relays = debug.IsRelaying();
    using Cmd = Cmd_glDebugMessageCallback;
    if (relays && !was_relaying) {
        aDispatcher.Call<Cmd>(DebugOutput::Relay, &debug.ThisThread());
        backend.Place<Cmd>({DebugOutput::Relay, &debug.BackEnd()});
    } else if (!relays && was_relaying) {
        aDispatcher.Call<Cmd>(debug.GetCallback(), debug.GetUserParam());
        backend.Place<Cmd>({debug.GetCallback(), debug.GetUserParam()});
    }
    aDispatcher.UpdateFreedom();
}

void CollectDebugLog(Dispatcher& aDispatcher) {
    DebugOutput& debug = aDispatcher.GetState()->Debug();
    if (!debug.IsLogging()) return;
    MarkDebugMessages(aDispatcher);
    aDispatcher.GetBackend()->FlushAndWait();
    debug.Collect();
}

// The mirror has taken the callback.
template <>
void GenernalEglGlesInternal<Cmd_glDebugMessageCallback>::Call(Dispatcher& aDispatcher,
                                                               GLDEBUGPROC aCallback,
                                                               const void* aUserParam) {
    if (!aDispatcher.GetState()->Debug().IsRelaying()) {
        Doubled<Cmd_glDebugMessageCallback>(aDispatcher, aCallback, aUserParam);
    }
    RouteDebugOutput(aDispatcher);
}

// The driver knows the engine's relay.
template <>
void GenernalEglGlesInternal<Cmd_glGetPointerv>::Call(Dispatcher& aDispatcher, GLenum aName,
                                                      void** aOut) {
    const DebugOutput& debug = aDispatcher.GetState()->Debug();
    if (debug.IsRelaying() && aOut && aName == GL_DEBUG_CALLBACK_FUNCTION) {
        *aOut = reinterpret_cast<void*>(debug.GetCallback());
    } else if (debug.IsRelaying() && aOut && aName == GL_DEBUG_CALLBACK_USER_PARAM) {
        *aOut = const_cast<void*>(debug.GetUserParam());
    } else {
        Awaited<Cmd_glGetPointerv>(aDispatcher, aName, aOut);
    }
}

template <>
GLuint GenernalEglGlesInternal<Cmd_glGetDebugMessageLog>::Call(Dispatcher& aDispatcher,
                                                               GLuint aCount, GLsizei aSize,
                                                               GLenum* aSources, GLenum* aTypes,
                                                               GLuint* aIds, GLenum* aSeverities,
                                                               GLsizei* aLengths, GLchar* aLog) {
    using Cmd = Cmd_glGetDebugMessageLog;
    DebugOutput& debug = aDispatcher.GetState()->Debug();
    if (debug.KeepsLog() && (aSize >= 0 || !aLog)) {
        CollectDebugLog(aDispatcher);
        return debug.TakeLog(aCount, aSize, aSources, aTypes, aIds, aSeverities, aLengths, aLog);
    }
    // The refusal raises its message in one context alone.
    if (debug.IsRelaying()) {
        return Awaited<Cmd>(aDispatcher, aCount, aSize, aSources, aTypes, aIds, aSeverities,
                            aLengths, aLog);
    }
    const GLuint fetched = Awaited<Cmd>(aDispatcher, aCount, aSize, aSources, aTypes, aIds,
                                        aSeverities, aLengths, aLog);
    if (fetched == 0) {
        return aDispatcher.Call<Cmd>(aCount, aSize, aSources, aTypes, aIds, aSeverities, aLengths,
                                     aLog);
    }
    aDispatcher.Call<Cmd>(fetched, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return fetched;
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
