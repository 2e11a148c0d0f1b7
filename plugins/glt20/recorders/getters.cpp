#include "plugins/glt20/recorders/getters.h"

#include <atomic>

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

constexpr int64_t kNotYetAnswered = INT64_MIN;
// Drivers differ in how they report a value that a GLint cannot hold. The stencil masks start with
// every bit set, so the driver's answer for that value is asked once, and then given from here.
constinit std::atomic<int64_t> sAllBitsAnswer = kNotYetAnswered;

std::optional<GLint> IfItFits(GLuint aValue) {
    if (aValue <= INT32_MAX) return static_cast<GLint>(aValue);
    const int64_t answer = sAllBitsAnswer.load(std::memory_order_relaxed);
    if (aValue != ~0U || answer == kNotYetAnswered) return std::nullopt;
    return static_cast<GLint>(answer);
}

// The driver clamps a reference value to the bits of the stencil buffer that is current.
std::optional<GLuint> Reference(const State::Stencil& aStencil) {
    if (aStencil.mReference != 0) return std::nullopt;
    return 0;
}

std::optional<GLuint> GetStencilState(const State& aState, GLenum aName) {
    const State::Stencil& front = aState.GetStencil(GL_FRONT);
    const State::Stencil& back = aState.GetStencil(GL_BACK);
    // clang-format off
    switch (aName) {
        case GL_STENCIL_CLEAR_VALUE:          return aState.GetStencilClear();
        case GL_STENCIL_FAIL:                 return front.mFail;
        case GL_STENCIL_PASS_DEPTH_FAIL:      return front.mDepthFail;
        case GL_STENCIL_PASS_DEPTH_PASS:      return front.mDepthPass;
        case GL_STENCIL_FUNC:                 return front.mFunction;
        case GL_STENCIL_REF:                  return Reference(front);
        case GL_STENCIL_VALUE_MASK:           return front.mValueMask;
        case GL_STENCIL_WRITEMASK:            return front.mWriteMask;
        case GL_STENCIL_BACK_FAIL:            return back.mFail;
        case GL_STENCIL_BACK_PASS_DEPTH_FAIL: return back.mDepthFail;
        case GL_STENCIL_BACK_PASS_DEPTH_PASS: return back.mDepthPass;
        case GL_STENCIL_BACK_FUNC:            return back.mFunction;
        case GL_STENCIL_BACK_REF:             return Reference(back);
        case GL_STENCIL_BACK_VALUE_MASK:      return back.mValueMask;
        case GL_STENCIL_BACK_WRITEMASK:       return back.mWriteMask;
        default:                              return std::nullopt;
    }
    // clang-format on
}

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

// The GLES version from which on the driver knows a name that the mirror answers, 11 for GLES 1.1;
// for an earlier context it may raise an error instead, or know the name from an extension, so it
// answers. The bindings of the engine's own names count as known from 1.1 on: the driver would
// answer with its names.
int SinceVersion(GLenum aName) {
    switch (aName) {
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
            return kUnknownCount;
    }
}

namespace {

std::optional<GLuint> GetMirrored(const Dispatcher& aDispatcher, GLenum aName) {
    const State& state = *aDispatcher.GetState();
    if (const std::optional<GLint> answer = state.Debug().AnswerAboutLog(aName)) return answer;
    const int version = aDispatcher.IsGles20() ? state.GetVersion() : 11;
    if (version < SinceVersion(aName)) return std::nullopt;
    const bool reads_nothing = state.GetFramebufferBinding(GL_READ_FRAMEBUFFER) == 0 &&
                               aDispatcher.CurrentSurface(EGL_READ) == EGL_NO_SURFACE;
    if (aName == GL_READ_BUFFER && reads_nothing) return std::nullopt;
    std::optional<GLuint> value = GetBinding(state, aName);
    return value ? value : GetStencilState(state, aName);
}

}  // namespace

std::optional<GLint> GenGetInternal(const Dispatcher& aDispatcher, GLenum aName) {
    const std::optional<GLuint> value = GetMirrored(aDispatcher, aName);
    return value ? IfItFits(*value) : std::nullopt;
}

void NoteDriverAnswer(const Dispatcher& aDispatcher, GLenum aName, GLint aAnswer) {
    if (GetMirrored(aDispatcher, aName) == ~0U) {
        sAllBitsAnswer.store(aAnswer, std::memory_order_relaxed);
    }
}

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
        case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
            return IfItFits(aState.GetVertexBinding(aIndex).mBuffer);
        default:
            return std::nullopt;
    }
}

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

template <>
void GenernalEglGlesInternal<Cmd_glGetQueryiv>::Call(Dispatcher& aDispatcher, GLenum aTarget,
                                                     GLenum aName, GLint* aOut) {
    std::optional<GLuint> query;
    if (aName == GL_CURRENT_QUERY) query = aDispatcher.GetState()->GetQueryBinding(aTarget);
    AnswerOrAwait<Cmd_glGetQueryiv>(aDispatcher, query, aOut, aTarget, aName);
}

template <>
void GenernalEglGlesInternal<Cmd_glGetQueryObjectuiv>::Call(Dispatcher& aDispatcher, GLuint aQuery,
                                                            GLenum aName, GLuint* aOut) {
    State& state = *aDispatcher.GetState();
    const std::optional<GLuint> answer = state.GetQueryObject(aQuery, aName);
    if (!answer) state.NoteQueryAsked(aQuery);
    AnswerOrAwait<Cmd_glGetQueryObjectuiv>(aDispatcher, answer, aOut, aQuery, aName);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
