#pragma once

#include "plugins/glt20/recorders/shapes.h"

// The uniform setters of the program in use, which GL takes when the program has linked and its
// uniform at the location has the command's type.
namespace GLT20::Sorrelby::DispatcherImpl {

// For a command of uniforms of `aType`, the matrices' included: a count of more than 1 needs an
// array, and a transposed matrix GLES 3. Worked out only while no record since glGetError last
// answered may have raised an error, where it spares glGetError its wait; otherwise the verdict
// would change nothing.
State::Verdict JudgeUniformOfProgram(Dispatcher& aDispatcher, GLint aLocation, GLsizei aCount,
                                     GLenum aType, GLboolean aTranspose);
[[gnu::always_inline]] inline State::Verdict JudgeUniform(Dispatcher& aDispatcher, GLint aLocation,
                                                          GLsizei aCount, GLenum aType,
                                                          GLboolean aTranspose = GL_FALSE) {
    const Backend* backend = aDispatcher.GetBackend();
    if (!backend || backend->MayHaveErred()) return State::Verdict::kUnknown;
    return JudgeUniformOfProgram(aDispatcher, aLocation, aCount, aType, aTranspose);
}

// Copied, for a uniform array whose verdict is known.
template <class Cmd, class T>
[[gnu::always_inline]] inline void CopiedUniform(Dispatcher& aDispatcher, State::Verdict aVerdict,
                                                 const typename Cmd::Args& aArgs,
                                                 T* Cmd::Args::*aArray, int64_t aValues) {
    Backend& backend = *aDispatcher.GetBackend();
    const bool may_have_erred = backend.MayHaveErred();
    Copied<Cmd>(aDispatcher, aArgs, aArray, aValues);
    if (aVerdict == State::Verdict::kAccepted) backend.KeepMayError(may_have_erred);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
