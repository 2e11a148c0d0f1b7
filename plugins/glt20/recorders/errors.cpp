// Errors and debug messages, which arise in both contexts. A call that is made in both raises its
// error in both, so taking one from either context takes its twin from the other.

#include "plugins/glt20/recorders/shapes.h"

namespace GLT20::Sorrelby::DispatcherImpl {

template <>
GLenum GenernalEglGlesInternal<Cmd_glGetError>::Call(Dispatcher& aDispatcher) {
    Backend& backend = *aDispatcher.GetBackend();
    State& state = *aDispatcher.GetState();
    const GLenum direct = aDispatcher.Call<Cmd_glGetError>();
    GLenum first = std::exchange(state.mHeldError, GL_NO_ERROR);
    if (std::exchange(state.mAsksErrorBeforeHeld, false)) {
        backend.FlushAndWait();
        const GLenum before = std::exchange(state.mErrorBeforeHeld, GL_NO_ERROR);
        if (before != GL_NO_ERROR) first = before;
    }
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

template <>
GLuint GenernalEglGlesInternal<Cmd_glGetDebugMessageLog>::Call(Dispatcher& aDispatcher,
                                                               GLuint aCount, GLsizei aSize,
                                                               GLenum* aSources, GLenum* aTypes,
                                                               GLuint* aIds, GLenum* aSeverities,
                                                               GLsizei* aLengths, GLchar* aLog) {
    using Cmd = Cmd_glGetDebugMessageLog;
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
