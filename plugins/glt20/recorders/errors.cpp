// Errors and debug messages, which arise in both contexts. A call that is made in both raises its
// error in both, so taking one from either context takes its twin from the other.

#include "plugins/glt20/recorders/shapes.h"

namespace GLT20::Sorrelby::DispatcherImpl {

template <>
GLenum GenernalEglGlesInternal<Cmd_glGetError>::Call(Dispatcher& aDispatcher) {
    Backend& backend = *aDispatcher.GetBackend();
    GLenum error = std::exchange(aDispatcher.GetState()->mHeldError, GL_NO_ERROR);
    const GLenum direct = aDispatcher.Call<Cmd_glGetError>();
    if (error == GL_NO_ERROR) error = direct;
    if (error != GL_NO_ERROR) {
        backend.Place<Cmd_glGetError>({});
        return error;
    }
    if (!backend.MayError()) return GL_NO_ERROR;
    error = backend.Await<Cmd_glGetError>({});
    // A driver may hold several errors.
    if (error == GL_NO_ERROR) backend.MayError();
    return error;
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
