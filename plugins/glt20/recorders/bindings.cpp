// Binds. Buffers and textures are bound in the second context too, where they are uploaded.

#include "plugins/glt20/recorders/shapes.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

// Binding a deleted name makes a new object. The second context would get the old one, were the
// deletion still in the ring. Answers the stamp for an object that is new.
template <GLenum Kind>
UseStamp PrepareDirectBind(Dispatcher& aDispatcher, GLuint aName) {
    State& state = *aDispatcher.GetState();
    Backend& backend = *aDispatcher.GetBackend();
    if (backend.IsPending(state.LastDeletion()) && aName != 0 && !state.Names<Kind>().Has(aName)) {
        backend.FlushAndWait();
    }
    return backend.GetUseStamp();
}

// Both contexts take the binding: it also binds the target's own point, by which uploads made on
// this thread go.
template <class Cmd, class... Range>
void BindIndexed(Dispatcher& aDispatcher, GLenum aTarget, GLuint aIndex, GLuint aBuffer,
                 Range... aRange) {
    const UseStamp now = PrepareDirectBind<GL_BUFFER>(aDispatcher, aBuffer);
    State& state = *aDispatcher.GetState();
    State::Verdict verdict = state.JudgeIndexedBind(aTarget, aIndex, aBuffer, aRange...);
    if (verdict != State::Verdict::kRefused) {
        state.SetBufferBinding(aTarget, aIndex, aBuffer, now);
        if constexpr (sizeof...(aRange) != 0) {
            if (!state.HoldsRange(aTarget, aRange...)) verdict = State::Verdict::kUnknown;
        }
    }
    CheckedInBoth<Cmd>(aDispatcher, verdict, aTarget, aIndex, aBuffer, aRange...);
}

// For a name that the mirror may have refused.
template <class Cmd, class... Target>
void BindIfKnown(Dispatcher& aDispatcher, bool aKnown, GLuint aName, Target... aTarget) {
    if (!aKnown) return CallHere<Cmd>(aDispatcher, aTarget..., kUnknownName);
    Queued<Cmd>(aDispatcher, aTarget..., aName);
}

}  // namespace

template <>
void GenernalEglGlesInternal<Cmd_glBindBuffer>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                     GLuint aBuffer) {
    const UseStamp now = PrepareDirectBind<GL_BUFFER>(aDispatcher, aBuffer);
    const State::Verdict verdict = aDispatcher.GetState()->SetBufferBinding(aTarget, aBuffer, now);
    CheckedInBoth<Cmd_glBindBuffer>(aDispatcher, verdict, aTarget, aBuffer);
}

template <>
void GenernalEglGlesInternal<Cmd_glBindBufferBase>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                         GLuint aIndex, GLuint aBuffer) {
    BindIndexed<Cmd_glBindBufferBase>(aDispatcher, aTarget, aIndex, aBuffer);
}

template <>
void GenernalEglGlesInternal<Cmd_glBindBufferRange>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                          GLuint aIndex, GLuint aBuffer,
                                                          GLintptr aOffset, GLsizeiptr aSize) {
    BindIndexed<Cmd_glBindBufferRange>(aDispatcher, aTarget, aIndex, aBuffer, aOffset, aSize);
}

template <>
void GenernalEglGlesInternal<Cmd_glActiveTexture>::Call(Dispatcher& aDispatcher, GLenum aUnit) {
    const bool takes = aUnit - GL_TEXTURE0 < aDispatcher.GetState()->GetMaxTextureUnit();
    CheckedInBoth<Cmd_glActiveTexture>(
        aDispatcher, takes ? State::Verdict::kAccepted : State::Verdict::kRefused, aUnit);
}

template <>
void GenernalEglGlesInternal<Cmd_glBindTexture>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                      GLuint aTexture) {
    const UseStamp now = PrepareDirectBind<GL_TEXTURE>(aDispatcher, aTexture);
    const State::Verdict verdict =
        aDispatcher.GetState()->SetTextureBinding(aTarget, aTexture, now);
    CheckedInBoth<Cmd_glBindTexture>(aDispatcher, verdict, aTarget, aTexture);
}

// The driver must know that a name of the application's own is taken before it generates another.
template <>
void GenernalEglGlesInternal<Cmd_glBindRenderbuffer>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                           GLuint aRenderbuffer) {
    State& state = *aDispatcher.GetState();
    const bool is_new = aRenderbuffer != 0 && !state.Names<GL_RENDERBUFFER>().Has(aRenderbuffer);
    state.SetRenderbufferBinding(aRenderbuffer);
    // GL takes any name for its one target.
    if (!is_new && aTarget == GL_RENDERBUFFER && aDispatcher.IsGles20()) {
        return Checked<Cmd_glBindRenderbuffer>(aDispatcher, State::Verdict::kAccepted, aTarget,
                                               aRenderbuffer);
    }
    Queued<Cmd_glBindRenderbuffer>(aDispatcher, aTarget, aRenderbuffer);
    if (is_new) aDispatcher.GetBackend()->FlushAndWait();
}

template <>
void GenernalEglGlesInternal<Cmd_glBindSampler>::Call(Dispatcher& aDispatcher, GLuint aUnit,
                                                      GLuint aSampler) {
    State& state = *aDispatcher.GetState();
    if (!state.SetSamplerBinding(aUnit, aSampler)) {
        return CallHere<Cmd_glBindSampler>(aDispatcher, aUnit, kUnknownName);
    }
    if (state.GetVersion() < 30) return Queued<Cmd_glBindSampler>(aDispatcher, aUnit, aSampler);
    // GL refuses a unit beyond the driver's limit, and takes any other.
    const bool takes = aUnit < state.GetMaxTextureUnit();
    Checked<Cmd_glBindSampler>(
        aDispatcher, takes ? State::Verdict::kAccepted : State::Verdict::kRefused, aUnit, aSampler);
}

template <>
void GenernalEglGlesInternal<Cmd_glBindVertexArray>::Call(Dispatcher& aDispatcher, GLuint aArray) {
    // GL refuses only a name that was not generated.
    if (!aDispatcher.GetState()->SetVertexArrayBinding(aArray)) {
        return CallHere<Cmd_glBindVertexArray>(aDispatcher, kUnknownName);
    }
    Checked<Cmd_glBindVertexArray>(aDispatcher, State::Verdict::kAccepted, aArray);
}

template <>
void GenernalEglGlesInternal<Cmd_glBindTransformFeedback>::Call(Dispatcher& aDispatcher,
                                                                GLenum aTarget, GLuint aName) {
    const bool known = aDispatcher.GetState()->SetTransformFeedbackBinding(aName);
    BindIfKnown<Cmd_glBindTransformFeedback>(aDispatcher, known, aName, aTarget);
}

template <>
void GenernalEglGlesInternal<Cmd_glBeginQuery>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                     GLuint aQuery) {
    const bool known = aDispatcher.GetState()->BeginQuery(aTarget, aQuery);
    BindIfKnown<Cmd_glBeginQuery>(aDispatcher, known, aQuery, aTarget);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
