/*
 * Answers questions about GL state from the State that the Dispatcher keeps, so that a thread need
 * not wait for its back end to ask the driver. A glGet enters at AnswerFromMirror, whose Answer
 * has GetMirrored look the name up, table by table, and Write convert the values to the type asked
 * for. Where a step is unsure, it gives an empty optional, a null or false, the application's
 * memory is left as it was, and the question remains for the driver. The recorders at the end do
 * the same for vertex attributes and queries, by handing AnswerOrAwait an optional that is empty
 * when the mirror cannot tell.
 */
#include "plugins/glt20/recorders/getters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

// The driver clamps a reference value to the bits of the stencil buffer that is current.
StateAnswer Reference(const State::Stencil& aStencil) {
    // Zero comes out of the clamp as zero whatever the number of bits, so it can be told without
    // knowing the buffer. A reference of 300 would read back as 255 with 8 stencil bits and as 0
    // with none, so it stays unknown here.
    if (aStencil.mReference != 0) return {};
    return StateValue::Signed(0);
}

// An empty mask becomes an unknown answer, which GetMirrored turns into null. It must not become
// 0, which is a real mask that lets no bit through.
StateAnswer Mask(const std::optional<GLuint>& aMask) {
    if (!aMask) return {};
    return StateValue::Unsigned(*aMask);
}

// The names without BACK mean the front face, as in GL. This is the last table that GetMirrored
// consults, so the unknown answer for a name that is not listed sends the question to the driver.
StateAnswer GetStencilState(const State& aState, GLenum aName) {
    const State::Stencil& front = aState.GetStencil(GL_FRONT);
    const State::Stencil& back = aState.GetStencil(GL_BACK);
    const auto word = [](GLenum aValue) { return StateValue::Unsigned(aValue); };
    // clang-format off
    switch (aName) {
        case GL_STENCIL_CLEAR_VALUE:          return StateValue::Signed(aState.GetStencilClear());
        case GL_STENCIL_FAIL:                 return word(front.mFail);
        case GL_STENCIL_PASS_DEPTH_FAIL:      return word(front.mDepthFail);
        case GL_STENCIL_PASS_DEPTH_PASS:      return word(front.mDepthPass);
        case GL_STENCIL_FUNC:                 return word(front.mFunction);
        case GL_STENCIL_REF:                  return Reference(front);
        case GL_STENCIL_VALUE_MASK:           return Mask(front.mValueMask);
        case GL_STENCIL_WRITEMASK:            return Mask(front.mWriteMask);
        case GL_STENCIL_BACK_FAIL:            return word(back.mFail);
        case GL_STENCIL_BACK_PASS_DEPTH_FAIL: return word(back.mDepthFail);
        case GL_STENCIL_BACK_PASS_DEPTH_PASS: return word(back.mDepthPass);
        case GL_STENCIL_BACK_FUNC:            return word(back.mFunction);
        case GL_STENCIL_BACK_REF:             return Reference(back);
        case GL_STENCIL_BACK_VALUE_MASK:      return Mask(back.mValueMask);
        case GL_STENCIL_BACK_WRITEMASK:       return Mask(back.mWriteMask);
        default:                              return {};
    }
    // clang-format on
}

// Empty for a name that is not listed here. That has to differ from 0, which is a proper answer
// and says that nothing is bound.
std::optional<GLuint> GetBinding(const State& aState, GLenum aName) {
    const auto buffer = [&](GLenum aTarget) { return aState.GetBufferBinding(aTarget); };
    const auto texture = [&](GLenum aTarget) { return aState.GetTextureBinding(aTarget); };
    const auto framebuffer = [&](GLenum aTarget) { return aState.GetFramebufferBinding(aTarget); };
    // clang-format off
    switch (aName) {
        case GL_ARRAY_BUFFER_BINDING:              return buffer(GL_ARRAY_BUFFER);
        case GL_ATOMIC_COUNTER_BUFFER_BINDING:     return buffer(GL_ATOMIC_COUNTER_BUFFER);
        case GL_COPY_READ_BUFFER_BINDING:          return buffer(GL_COPY_READ_BUFFER);
        case GL_COPY_WRITE_BUFFER_BINDING:         return buffer(GL_COPY_WRITE_BUFFER);
        case GL_DISPATCH_INDIRECT_BUFFER_BINDING:  return buffer(GL_DISPATCH_INDIRECT_BUFFER);
        case GL_DRAW_INDIRECT_BUFFER_BINDING:      return buffer(GL_DRAW_INDIRECT_BUFFER);
        case GL_ELEMENT_ARRAY_BUFFER_BINDING:      return buffer(GL_ELEMENT_ARRAY_BUFFER);
        case GL_PIXEL_PACK_BUFFER_BINDING:         return buffer(GL_PIXEL_PACK_BUFFER);
        case GL_PIXEL_UNPACK_BUFFER_BINDING:       return buffer(GL_PIXEL_UNPACK_BUFFER);
        case GL_SHADER_STORAGE_BUFFER_BINDING:     return buffer(GL_SHADER_STORAGE_BUFFER);
        case GL_TEXTURE_BUFFER_BINDING:            return buffer(GL_TEXTURE_BUFFER);
        case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING: return buffer(GL_TRANSFORM_FEEDBACK_BUFFER);
        case GL_UNIFORM_BUFFER_BINDING:            return buffer(GL_UNIFORM_BUFFER);

        case GL_TEXTURE_BINDING_2D:                   return texture(GL_TEXTURE_2D);
        case GL_TEXTURE_BINDING_2D_ARRAY:             return texture(GL_TEXTURE_2D_ARRAY);
        case GL_TEXTURE_BINDING_2D_MULTISAMPLE:       return texture(GL_TEXTURE_2D_MULTISAMPLE);
        case GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY: return texture(GL_TEXTURE_2D_MULTISAMPLE_ARRAY);
        case GL_TEXTURE_BINDING_3D:                   return texture(GL_TEXTURE_3D);
        case GL_TEXTURE_BINDING_BUFFER:               return texture(GL_TEXTURE_BUFFER);
        case GL_TEXTURE_BINDING_CUBE_MAP:             return texture(GL_TEXTURE_CUBE_MAP);
        case GL_TEXTURE_BINDING_CUBE_MAP_ARRAY:       return texture(GL_TEXTURE_CUBE_MAP_ARRAY);

        // Not each of these is the name of an object: GL_READ_BUFFER, for one, answers with an
        // enum such as GL_BACK. Both kinds travel as an unsigned number, so GetMirrored can treat
        // them alike.
        case GL_ACTIVE_TEXTURE:             return aState.GetActiveTextureBinding();
        case GL_CURRENT_PROGRAM:            return aState.GetUseProgram();
        case GL_DRAW_FRAMEBUFFER_BINDING:   return framebuffer(GL_DRAW_FRAMEBUFFER);
        case GL_READ_FRAMEBUFFER_BINDING:   return framebuffer(GL_READ_FRAMEBUFFER);
        case GL_READ_BUFFER:                return aState.GetReadBuffer();
        case GL_RENDERBUFFER_BINDING:       return aState.GetRenderbufferBinding();
        case GL_SAMPLER_BINDING:            return aState.GetSamplerBinding();
        case GL_TRANSFORM_FEEDBACK_BINDING: return aState.GetTransformFeedbackBinding();
        case GL_VERTEX_ARRAY_BINDING:       return aState.GetVertexArrayBinding();
        default:                            return std::nullopt;
    }
    // clang-format on
}

// Those whose glGet the mirror answers as glIsEnabled; the mirror knows which a context has.
bool IsCapability(GLenum aName) {
    // A capability that is left out, such as GL_DEBUG_OUTPUT, is in neither the table of bindings
    // nor that of stencil state. Unless GetFixed answers it, the driver does.
    switch (aName) {
        case GL_BLEND:
        case GL_CULL_FACE:
        case GL_DEPTH_TEST:
        case GL_DITHER:
        case GL_POLYGON_OFFSET_FILL:
        case GL_PRIMITIVE_RESTART_FIXED_INDEX:
        case GL_RASTERIZER_DISCARD:
        case GL_SAMPLE_ALPHA_TO_COVERAGE:
        case GL_SAMPLE_COVERAGE:
        case GL_SCISSOR_TEST:
        case GL_STENCIL_TEST:
            return true;
        default:
            return false;
    }
}

// The GLES version from which on the driver knows a name that the mirror answers, 11 for GLES 1.1;
// for an earlier context it may raise an error instead, or know the name from an extension, so it
// answers. The bindings of the engine's own names count as known from 1.1 on: the driver would
// answer with its names.
[[gnu::always_inline]] inline int SinceVersion(GLenum aName) {
    // GetMirrored compares this with the version of the context. GL_SAMPLER_BINDING gives 30, so a
    // GLES 2.0 context, at 20, leaves it to the driver, while one at 30 or above goes on to the
    // mirror. A name without a case here counts as 20, which lets GLES 2.0 through and holds GLES
    // 1.1, at 11, back.
    switch (aName) {
        // These two share their values with GL_DRAW_FRAMEBUFFER_BINDING and
        // GL_VERTEX_ARRAY_BINDING, the spellings that GetBinding uses. Listing those here as well
        // would be a duplicate case and would not compile.
        case GL_FRAMEBUFFER_BINDING_OES:
        case GL_VERTEX_ARRAY_BINDING_OES:
        case GL_ACTIVE_TEXTURE:
        case GL_ARRAY_BUFFER_BINDING:
        case GL_ELEMENT_ARRAY_BUFFER_BINDING:
        case GL_STENCIL_CLEAR_VALUE:
        case GL_STENCIL_FAIL:
        case GL_STENCIL_FUNC:
        case GL_STENCIL_PASS_DEPTH_FAIL:
        case GL_STENCIL_PASS_DEPTH_PASS:
        case GL_STENCIL_REF:
        case GL_STENCIL_VALUE_MASK:
        case GL_STENCIL_WRITEMASK:
        case GL_TEXTURE_BINDING_2D:
            return 11;
        case GL_COPY_READ_BUFFER_BINDING:
        case GL_COPY_WRITE_BUFFER_BINDING:
        case GL_PIXEL_PACK_BUFFER_BINDING:
        case GL_PIXEL_UNPACK_BUFFER_BINDING:
        case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
        case GL_UNIFORM_BUFFER_BINDING:
        case GL_TEXTURE_BINDING_2D_ARRAY:
        case GL_TEXTURE_BINDING_3D:
        case GL_READ_BUFFER:
        case GL_SAMPLER_BINDING:
        case GL_FRAGMENT_SHADER_DERIVATIVE_HINT:
        case GL_PACK_ROW_LENGTH:
        case GL_PACK_SKIP_PIXELS:
        case GL_PACK_SKIP_ROWS:
        case GL_UNPACK_IMAGE_HEIGHT:
        case GL_UNPACK_ROW_LENGTH:
        case GL_UNPACK_SKIP_IMAGES:
        case GL_UNPACK_SKIP_PIXELS:
        case GL_UNPACK_SKIP_ROWS:
            return 30;
        case GL_ATOMIC_COUNTER_BUFFER_BINDING:
        case GL_DISPATCH_INDIRECT_BUFFER_BINDING:
        case GL_DRAW_INDIRECT_BUFFER_BINDING:
        case GL_SHADER_STORAGE_BUFFER_BINDING:
        case GL_TEXTURE_BINDING_2D_MULTISAMPLE:
            return 31;
        case GL_TEXTURE_BUFFER_BINDING:
        case GL_TEXTURE_BINDING_BUFFER:
        case GL_TEXTURE_BINDING_CUBE_MAP_ARRAY:
        case GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY:
            return 32;
        default:
            return 20;
    }
}

}  // namespace

// Limits and lists that are fixed for a context, so that no recorded call changes their answer.
// They differ in how many values they have: GL_MAX_VIEWPORT_DIMS has two, and
// GL_PROGRAM_BINARY_FORMATS as many as GL_NUM_PROGRAM_BINARY_FORMATS says, so a caller cannot take
// a single value for granted.
bool IsImplementationConstant(GLenum aName) {
    switch (aName) {
        case GL_ALIASED_LINE_WIDTH_RANGE:
        case GL_MAX_3D_TEXTURE_SIZE:
        case GL_MAX_ARRAY_TEXTURE_LAYERS:
        case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS:
        case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
        case GL_MAX_FRAGMENT_UNIFORM_VECTORS:
        case GL_MAX_RENDERBUFFER_SIZE:
        case GL_MAX_SAMPLES:
        case GL_MAX_TEXTURE_IMAGE_UNITS:
        case GL_MAX_TEXTURE_SIZE:
        case GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS:
        case GL_MAX_UNIFORM_BUFFER_BINDINGS:
        case GL_MAX_VARYING_VECTORS:
        case GL_MAX_VERTEX_ATTRIBS:
        case GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS:
        case GL_MAX_VERTEX_UNIFORM_VECTORS:
        case GL_MAX_VIEWPORT_DIMS:
        case GL_NUM_EXTENSIONS:
        case GL_NUM_PROGRAM_BINARY_FORMATS:
        case GL_NUM_SHADER_BINARY_FORMATS:
        case GL_PROGRAM_BINARY_FORMATS:
        case GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT:
            return true;
        default:
            return false;
    }
}

// Only names whose count every GLES version and every driver agree on. For any other the driver
// writes into the application's memory itself.
int64_t StateValues(GLenum aName) {
    // A count has to be exact. An application that asks for GL_CULL_FACE may pass a single
    // variable, and copying more than one value there would overwrite what lies behind it; fewer
    // than four for GL_VIEWPORT would leave part of the rectangle unset.
    switch (aName) {
        case GL_BLEND_COLOR:
        case GL_COLOR_CLEAR_VALUE:
        case GL_COLOR_WRITEMASK:
        case GL_SCISSOR_BOX:
        case GL_VIEWPORT:
            return 4;
        case GL_DEPTH_RANGE:
            return 2;
        case GL_ALPHA_BITS:
        case GL_BLEND:
        case GL_BLEND_DST_ALPHA:
        case GL_BLEND_DST_RGB:
        case GL_BLEND_EQUATION_ALPHA:
        case GL_BLEND_EQUATION_RGB:
        case GL_BLEND_SRC_ALPHA:
        case GL_BLEND_SRC_RGB:
        case GL_BLUE_BITS:
        case GL_CULL_FACE:
        case GL_CULL_FACE_MODE:
        case GL_DEPTH_BITS:
        case GL_DEPTH_CLEAR_VALUE:
        case GL_DEPTH_FUNC:
        case GL_DEPTH_TEST:
        case GL_DEPTH_WRITEMASK:
        case GL_DITHER:
        case GL_FRAGMENT_SHADER_DERIVATIVE_HINT:
        case GL_FRONT_FACE:
        case GL_GENERATE_MIPMAP_HINT:
        case GL_GREEN_BITS:
        case GL_IMPLEMENTATION_COLOR_READ_FORMAT:
        case GL_IMPLEMENTATION_COLOR_READ_TYPE:
        case GL_LINE_WIDTH:
        case GL_PACK_ALIGNMENT:
        case GL_PACK_ROW_LENGTH:
        case GL_PACK_SKIP_PIXELS:
        case GL_PACK_SKIP_ROWS:
        case GL_POLYGON_OFFSET_FACTOR:
        case GL_POLYGON_OFFSET_FILL:
        case GL_POLYGON_OFFSET_UNITS:
        case GL_PRIMITIVE_RESTART_FIXED_INDEX:
        case GL_RASTERIZER_DISCARD:
        case GL_RED_BITS:
        case GL_SAMPLE_ALPHA_TO_COVERAGE:
        case GL_SAMPLE_BUFFERS:
        case GL_SAMPLE_COVERAGE:
        case GL_SAMPLE_COVERAGE_INVERT:
        case GL_SAMPLE_COVERAGE_VALUE:
        case GL_SAMPLES:
        case GL_SCISSOR_TEST:
        case GL_STENCIL_BITS:
        case GL_STENCIL_TEST:
        case GL_UNPACK_ALIGNMENT:
        case GL_UNPACK_IMAGE_HEIGHT:
        case GL_UNPACK_ROW_LENGTH:
        case GL_UNPACK_SKIP_IMAGES:
        case GL_UNPACK_SKIP_PIXELS:
        case GL_UNPACK_SKIP_ROWS:
            return 1;
        default:
            // This says that the count is not known here, not that it varies. GL_STENCIL_FUNC has
            // a single value and still ends up here, though the mirror can answer it.
            return kUnknownCount;
    }
}

namespace {

// Null where only the driver knows. An answer that the mirror does not keep as such is put in
// `aScratch`. Inlined, as SinceVersion is, into each type's answer: a mirrored question takes a
// few nanoseconds, and the calls between these steps were a good part of them.
[[gnu::always_inline]] inline const StateAnswer* GetMirrored(const Dispatcher& aDispatcher,
                                                             GLenum aName, StateAnswer& aScratch) {
    const State& state = *aDispatcher.GetState();
    // The pointer returned leads into the caller's aScratch, which must therefore outlive its use.
    // An unknown answer becomes null, so the caller has one test to make.
    const auto scratch = [&](const StateAnswer& aAnswer) {
        aScratch = aAnswer;
        return aAnswer.IsKnown() ? &aScratch : nullptr;
    };
    // These two come ahead of the version test because SinceVersion would give 20 for them and so
    // turn a GLES 1.1 context away. With no answer about the log the search ends here, as no later
    // table has these names.
    if (aName == GL_DEBUG_LOGGED_MESSAGES || aName == GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH) {
        const std::optional<GLint> answer = state.Debug().AnswerAboutLog(aName);
        return answer ? scratch(StateValue::Signed(*answer)) : nullptr;
    }
    // A context that is not GLES 2.0 or later counts as 1.1. At 11 it may be told
    // GL_ARRAY_BUFFER_BINDING, which is known since 11, but GL_BLEND, at 20, goes to the driver.
    const int version = aDispatcher.IsGles20() ? state.GetVersion() : 11;
    if (version < SinceVersion(aName)) return nullptr;
    // Comes before the tables below, so an answer found here wins over theirs. It is given
    // aScratch too, and its pointer is passed on as it is.
    if (const StateAnswer* fixed = state.GetFixed(aName, aScratch)) return fixed;
    if (IsCapability(aName)) {
        const std::optional<bool> enabled = state.GetEnable(aName);
        return enabled ? scratch(StateValue::Boolean(*enabled)) : nullptr;
    }
    // With framebuffer 0 bound, the read buffer is one of the surface's, and without a surface to
    // read from there is none that the mirror's value could name. A framebuffer object has a read
    // buffer of its own, so for it the surface does not matter.
    const bool reads_nothing = aName == GL_READ_BUFFER &&
                               state.GetFramebufferBinding(GL_READ_FRAMEBUFFER) == 0 &&
                               aDispatcher.CurrentSurface(EGL_READ) == EGL_NO_SURFACE;
    if (reads_nothing) return nullptr;
    if (const std::optional<GLuint> binding = GetBinding(state, aName)) {
        return scratch(StateValue::Unsigned(*binding));
    }
    // A binding that the mirror could not tell arrives here as well. It matches no stencil name,
    // so the answer is unknown and the result null.
    return scratch(GetStencilState(state, aName));
}

// GL converts state for a glGet of another type than its own: a number is false only when it is 0;
// an integer answer gets a boolean as 0 or 1 and a number rounded to the nearest integer, or the
// nearest one that the type holds; a floating-point answer gets an integer as the nearest float.
// The scaling of a colour or depth for an integer answer, a rounding that may go either way and a
// value beyond the type are left to the driver.
template <class T>
std::optional<T> Convert(const StateValue& aValue) {
    using Kind = StateValue::Kind;
    // The number itself is compared with 0, without a cast to an integer first, which would cut
    // 0.25 down to 0 and answer false instead of true.
    if constexpr (std::is_same_v<T, GLboolean>) {
        return aValue.IsFloat() ? aValue.Real() != 0 : aValue.Integer() != 0;
    } else if constexpr (std::is_same_v<T, GLfloat>) {
        return aValue.IsFloat() ? aValue.Real() : static_cast<GLfloat>(aValue.Integer());
    } else {
        constexpr auto kLeast = std::numeric_limits<T>::min();
        constexpr auto kMost = std::numeric_limits<T>::max();
        // An unsigned value may exceed a GLint: a mask of 4294967295 is answered as 2147483647.
        // The low end is not clamped, so an integer below the least of T must not come in.
        if (!aValue.IsFloat()) return static_cast<T>(std::min<int64_t>(aValue.Integer(), kMost));
        // Within the range, where a float has no fraction: 2^31 and 2^63 are beyond it.
        const double value = aValue.Real();
        // The upper bound is minus the least because that is a power of two, which a double holds
        // exactly. The most of GLint64, 2^63 - 1, would round up to 2^63, one past the range. The
        // cast comes before the minus, since T itself cannot hold the result. A NaN fails both
        // comparisons and so does not fit.
        const bool fits =
            value >= static_cast<double>(kLeast) && value < -static_cast<double>(kLeast);
        // Whole numbers alone pass: 2.0 is answered as 2, while 2.5 goes to the driver. A
        // normalized value is refused even when it is whole, because 1.0 in a colour stands for
        // the largest integer and the cast would give 1.
        if (aValue.mKind == Kind::kNormalized || !fits || value != std::trunc(value)) {
            return std::nullopt;
        }
        return static_cast<T>(value);
    }
}

// Writes the whole answer or nothing. The memory at aOut must have room for mCount values, and
// mCount may not exceed kMostValues, the size of the local array.
template <class T>
bool Write(const StateAnswer& aAnswer, T* aOut) {
    // The values are gathered here first, so that when the third of four cannot be converted, the
    // first two have not yet reached the application and the driver finds its memory untouched.
    std::array<T, StateAnswer::kMostValues> values;
    for (size_t index = 0; index < aAnswer.mCount; ++index) {
        const std::optional<T> value = Convert<T>(aAnswer.mValues[index]);
        if (!value) return false;
        values[index] = *value;
    }
    std::copy_n(values.begin(), aAnswer.mCount, aOut);
    return true;
}

// False means that nothing was written and that the question is still open. The scratch lives in
// this frame because the answer may point to it until Write is done.
template <class T>
bool Answer(const Dispatcher& aDispatcher, GLenum aName, T* aOut) {
    StateAnswer scratch;
    const StateAnswer* answer = GetMirrored(aDispatcher, aName, scratch);
    return answer && Write(*answer, aOut);
}

}  // namespace

// The type of the pointer selects the conversion, one overload for each of glGetBooleanv,
// glGetIntegerv, glGetInteger64v and glGetFloatv. A stencil clear value of 5 is 1 here, 5 in the
// two integer overloads and 5.0 in the last. On false the caller has to ask the driver.
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLboolean* aOut) {
    return Answer(aDispatcher, aName, aOut);
}
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLint* aOut) {
    return Answer(aDispatcher, aName, aOut);
}
// A stencil mask of 4294967295 comes through whole here, where the GLint overload above stops at
// 2147483647.
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLint64* aOut) {
    return Answer(aDispatcher, aName, aOut);
}
bool AnswerFromMirror(const Dispatcher& aDispatcher, GLenum aName, GLfloat* aOut) {
    return Answer(aDispatcher, aName, aOut);
}

// The check of the index comes first, before its data is looked up. Since one number is returned,
// GL_CURRENT_VERTEX_ATTRIB, which has four values, cannot be answered and falls to the default.
std::optional<GLint> GenGetVertexAttrib(const State& aState, GLuint aIndex, GLenum aName) {
    if (!aState.IsVertexAttribMirrored(aIndex)) return std::nullopt;
    const State::VertexAttribDataRaw& attrib = aState.GetVertexAttribData(aIndex);
    switch (aName) {
        case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
            return aState.IsVertexAttribEnable(aIndex);
        case GL_VERTEX_ATTRIB_ARRAY_SIZE:
            return attrib.mSize;
        case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
            return attrib.mStride;
        case GL_VERTEX_ATTRIB_ARRAY_TYPE:
            return attrib.mType;
        case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
            return attrib.mNormalized;
        case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: {
            const GLuint buffer = aState.GetVertexBinding(aIndex).mBuffer;
            // Names of buffers are unsigned. From 2147483648 on, the cast would give a negative
            // number, so such a name is not answered from here.
            if (buffer > INT32_MAX) return std::nullopt;
            return static_cast<GLint>(buffer);
        }
        default:
            return std::nullopt;
    }
}

// Answers a pointer that is null too: the optional then holds a null, which differs from an empty
// one. With a buffer bound to the attribute the pointer is an offset into it, and 0 is a common
// one. The const is cast away because GL hands the pointer out as a plain void*.
template <>
void GenernalEglGlesInternal<Cmd_glGetVertexAttribPointerv>::Call(Dispatcher& aDispatcher,
                                                                  GLuint aIndex, GLenum aName,
                                                                  void** aOut) {
    const State& state = *aDispatcher.GetState();
    std::optional<void*> pointer;
    if (aName == GL_VERTEX_ATTRIB_ARRAY_POINTER && state.IsVertexAttribMirrored(aIndex)) {
        pointer = const_cast<void*>(state.GetVertexAttribData(aIndex).mPointer);
    }
    AnswerOrAwait<Cmd_glGetVertexAttribPointerv>(aDispatcher, pointer, aOut, aIndex, aName);
}

// The mirror is asked for GL_CURRENT_QUERY alone; under another name the optional stays empty. A 0
// in it is an answer, that no query is active on the target.
template <>
void GenernalEglGlesInternal<Cmd_glGetQueryiv>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                     GLenum aName, GLint* aOut) {
    std::optional<GLuint> query;
    if (aName == GL_CURRENT_QUERY) query = aDispatcher.GetState()->GetQueryBinding(aTarget);
    AnswerOrAwait<Cmd_glGetQueryiv>(aDispatcher, query, aOut, aTarget, aName);
}

// A query is noted as asked when the mirror has no answer for it, and before AnswerOrAwait is
// called. One that the mirror can answer leaves no note.
template <>
void GenernalEglGlesInternal<Cmd_glGetQueryObjectuiv>::Call(Dispatcher& aDispatcher, GLuint aQuery,
                                                            GLenum aName, GLuint* aOut) {
    State& state = *aDispatcher.GetState();
    const std::optional<GLuint> answer = state.GetQueryObject(aQuery, aName);
    if (!answer) state.NoteQueryAsked(aQuery);
    AnswerOrAwait<Cmd_glGetQueryObjectuiv>(aDispatcher, answer, aOut, aQuery, aName);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
