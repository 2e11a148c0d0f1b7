#pragma once

#include "plugins/glt20/recorders/shapes.h"

// The uniform setters of the program in use, and of a program named, which GL takes when the
// program has linked and its uniform at the location has the command's type.
namespace GLT20::Sorrelby::DispatcherImpl {

// For a uniform command of `aType`, the matrices' included, just recorded while no record before it
// may have raised an error: if GL takes it, none may have since, and glGetError need not wait for
// it. A count of more than 1 needs an array, and a transposed matrix GLES 3. `aUnit` is the first
// value of a command of one integer, which a sampler takes as its unit. `aProgram` is the program
// named, or the one in use; nothing where the mirror does not know it.
void ForgetErrorOfUniform(Dispatcher& aDispatcher, std::optional<GLuint> aProgram, GLint aLocation,
                          GLsizei aCount, GLenum aType, GLboolean aTranspose, const GLint* aUnit);

template <class Cmd, GLenum kType>
void ForgetErrorOfUniform(Dispatcher& aDispatcher, const typename Cmd::Args& aArgs) {
    GLsizei count = 1;
    GLboolean transpose = GL_FALSE;
    const GLint* unit = nullptr;
    if constexpr (requires { aArgs.count; }) count = aArgs.count;
    if constexpr (requires { aArgs.transpose; }) transpose = aArgs.transpose;
    if constexpr (std::is_same_v<Cmd, Cmd_glUniform1i> ||
                  std::is_same_v<Cmd, Cmd_glProgramUniform1i>) {
        unit = &aArgs.v0;
    }
    if constexpr (std::is_same_v<Cmd, Cmd_glUniform1iv> ||
                  std::is_same_v<Cmd, Cmd_glProgramUniform1iv>) {
        unit = aArgs.value;
    }
    // A program named is taken from GLES 3.1 on.
    std::optional<GLuint> program = std::nullopt;
    if constexpr (requires { aArgs.program; }) {
        if (aDispatcher.GetState()->GetVersion() >= 31) program = aArgs.program;
    } else {
        program = aDispatcher.GetState()->GetUseProgram();
    }
    ForgetErrorOfUniform(aDispatcher, program, aArgs.location, count, kType, transpose, unit);
}

template <class Cmd, GLenum kType, class... A>
[[gnu::noinline, gnu::cold]] void QueuedAndJudged(Dispatcher& aDispatcher, A... aArgs) {
    Queued<Cmd>(aDispatcher, aArgs...);
    ForgetErrorOfUniform<Cmd, kType>(aDispatcher, {aArgs...});
}

template <class Cmd, GLenum kType, class T>
[[gnu::noinline, gnu::cold]] void CopiedAndJudged(Dispatcher& aDispatcher, typename Cmd::Args aArgs,
                                                  T* Cmd::Args::*aArray, int64_t aValues) {
    Copied<Cmd>(aDispatcher, aArgs, aArray, aValues);
    ForgetErrorOfUniform<Cmd, kType>(aDispatcher, aArgs);
}

// Queued and Copied for a uniform of type `kType`, which is then judged where that may spare
// glGetError its wait. Otherwise a verdict would change nothing, and the common path makes no call.
template <class Cmd, GLenum kType, class... A>
[[gnu::always_inline]] inline void QueuedUniform(Dispatcher& aDispatcher, A... aArgs) {
    if (!aDispatcher.GetBackend()->MayHaveErred()) [[unlikely]] {
        return QueuedAndJudged<Cmd, kType>(aDispatcher, aArgs...);
    }
    Queued<Cmd>(aDispatcher, aArgs...);
}

template <class Cmd, GLenum kType, class T>
[[gnu::always_inline]] inline void CopiedUniform(Dispatcher& aDispatcher,
                                                 const typename Cmd::Args& aArgs,
                                                 T* Cmd::Args::*aArray, int64_t aValues) {
    if (!aDispatcher.GetBackend()->MayHaveErred()) [[unlikely]] {
        return CopiedAndJudged<Cmd, kType>(aDispatcher, aArgs, aArray, aValues);
    }
    Copied<Cmd>(aDispatcher, aArgs, aArray, aValues);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
