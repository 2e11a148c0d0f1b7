#pragma once

#include <optional>

#include "plugins/glt20/recorders/shapes.h"
#include "plugins/glt20/recorders/value_counts.h"

// Questions that the mirror may be able to answer. Where it cannot, the back end is asked.
namespace GLT20::Sorrelby::DispatcherImpl {

// Whether a name is a limit of the implementation, which the second context knows as well.
bool IsImplementationConstant(GLenum aName);

// Writes what the mirror knows of a name's values as GL converts state for a glGet of that type.
// False, and nothing written, where only the driver knows them, where GL leaves the conversion to
// the driver, or where a value does not fit the type.
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLboolean* aOut);
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLint* aOut);
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLint64* aOut);
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLfloat* aOut);
// How many values a glGet of that name writes; kUnknownCount when the engine cannot be sure.
int64_t StateValues(GLenum aName);
std::optional<GLint> GenGetVertexAttrib(const State& aState, GLuint aIndex, GLenum aName);

// `aOut` is the call's last argument, and `aArgs` are those before it.
template <class Cmd, class Value, class T, class... A>
void AnswerOrAwait(Dispatcher& aDispatcher, const std::optional<Value>& aAnswer, T* aOut,
                   A... aArgs) {
    if (!aAnswer || !aOut) return Awaited<Cmd>(aDispatcher, aArgs..., aOut);
    if constexpr (std::is_same_v<T, GLboolean>) {
        *aOut = *aAnswer != 0;
    } else {
        *aOut = static_cast<T>(*aAnswer);
    }
}

template <class Cmd, class T>
[[gnu::always_inline]] inline void GenGetImpl(Dispatcher& aDispatcher, GLenum aName, T* aOut) {
    if (aName == GL_DEBUG_LOGGED_MESSAGES || aName == GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH)
        [[unlikely]] {
        CollectDebugLog(aDispatcher);
    }
    // The mirror answers no limit of the implementation.
    if (aOut && AnswerFromMirror(aDispatcher, aName, aOut)) return;
    if (IsImplementationConstant(aName)) return aDispatcher.Call<Cmd>(aName, aOut);
    aDispatcher.GetBackend()->AwaitAnswer<Cmd>({aName, aOut}, &Cmd::Args::data, StateValues(aName));
}

// glGetUniform*v, with the count of values that the program's last successful link gave the
// location. The driver writes no more than the payload holds even where another thread relinks the
// program meanwhile: no uniform has more values.
template <class Cmd, class T>
void UniformAnswered(Dispatcher& aDispatcher, GLuint aProgram, GLint aLocation, T* aOut) {
    static_assert(TAVI::kMostUniformValues * sizeof(T) <= Progress::kPayloadSize);
    const uint32_t values = aDispatcher.GetState()->GetShareState().mPrograms.uniformValuesAt(
        aProgram, aLocation, aDispatcher.SeenUniformValues());
    aDispatcher.GetBackend()->AwaitAnswer<Cmd>({aProgram, aLocation, aOut}, &Cmd::Args::params,
                                               values != 0 ? values : kUnknownCount);
}

// glGetnUniform*v. Room for fewer bytes than the values take is refused, with nothing written, and
// more room than the payload has is no different for the driver from the payload's.
template <class Cmd, class T>
void UniformAnswered(Dispatcher& aDispatcher, GLuint aProgram, GLint aLocation, GLsizei aBytes,
                     T* aOut) {
    const uint32_t values = aDispatcher.GetState()->GetShareState().mPrograms.uniformValuesAt(
        aProgram, aLocation, aDispatcher.SeenUniformValues());
    constexpr auto kPayload = static_cast<GLsizei>(Progress::kPayloadSize);
    static_assert(TAVI::kMostUniformValues * sizeof(T) <= Progress::kPayloadSize);
    if (values == 0 || !aOut || aBytes < static_cast<GLsizei>(values * sizeof(T))) {
        return Awaited<Cmd>(aDispatcher, aProgram, aLocation, aBytes, aOut);
    }
    aDispatcher.GetBackend()->AwaitAnswer<Cmd>(
        {aProgram, aLocation, std::min(aBytes, kPayload), aOut}, &Cmd::Args::params, values);
}

template <class Cmd, class T>
void GenGetVertexAtribeImpl(Dispatcher& aDispatcher, GLuint aIndex, GLenum aName, T* aOut) {
    AnswerOrAwait<Cmd>(aDispatcher, GenGetVertexAttrib(*aDispatcher.GetState(), aIndex, aName),
                       aOut, aIndex, aName);
}

// Under GLES 1.x much of what can be enabled is per texture unit, or not set by glEnable.
template <class Cmd, class... Index>
GLboolean IsEnabled(Dispatcher& aDispatcher, GLenum aCapability, Index... aIndex) {
    if (aDispatcher.IsGles20()) {
        const std::optional<bool> known = aDispatcher.GetState()->GetEnable(aCapability, aIndex...);
        if (known) return *known;
    }
    return Awaited<Cmd>(aDispatcher, aCapability, aIndex...);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
