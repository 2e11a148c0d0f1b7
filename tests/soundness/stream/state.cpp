// Fixed state, and the questions that an engine may answer from its own copy of the state.

#include <array>
#include <cmath>
#include <span>

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

// Both the switches that enableOrDisable throws and the names that askState passes to glIsEnabled
// come from here, so an entry must be valid for glEnable, glDisable and glIsEnabled alike.
constexpr GLenum kCapabilities[] = {GL_BLEND, GL_CULL_FACE, GL_DITHER, GL_SCISSOR_TEST,
                                    GL_PRIMITIVE_RESTART_FIXED_INDEX};

// Each has one value, which is no name.
constexpr GLenum kPlainState[] = {
    GL_ACTIVE_TEXTURE,
    GL_READ_BUFFER,
    GL_SAMPLES,
    GL_STENCIL_FUNC,
    GL_STENCIL_REF,
    GL_STENCIL_VALUE_MASK,
    GL_STENCIL_FAIL,
    GL_STENCIL_WRITEMASK,
    GL_STENCIL_CLEAR_VALUE,
    GL_STENCIL_BACK_FUNC,
    GL_STENCIL_BACK_FAIL,
    GL_STENCIL_BACK_WRITEMASK,
    GL_UNPACK_ALIGNMENT,
    GL_UNPACK_ROW_LENGTH,
    GL_UNPACK_SKIP_IMAGES,
    GL_PACK_ALIGNMENT,
    GL_FRONT_FACE,
    GL_MAX_VERTEX_ATTRIBS,
    GL_BLEND,
    GL_PRIMITIVE_RESTART_FIXED_INDEX,
};

// Makes one valid switch and brings the context's record along for the two capabilities that have
// a field there. Dithering, culling and blending are left to the driver's own state, which
// askState can ask for.
void enableOrDisable(Stream& s) {
    const GLenum capability = s.random.among(kCapabilities);
    // Primitive restart ends up on half of the time, the others a quarter of the time: oneIn(4)
    // holds only when below(4) gives 0.
    const bool on = s.random.oneIn(capability == GL_PRIMITIVE_RESTART_FIXED_INDEX ? 2 : 4);
    on ? CALL(glEnable, capability) : CALL(glDisable, capability);
    if (capability == GL_PRIMITIVE_RESTART_FIXED_INDEX) s.context().primitive_restart = on;
    if (capability == GL_SCISSOR_TEST) s.context().scissor_test = on;
    // Runs whether blending was switched on or off. GL starts with the factors one and zero, with
    // which blending would simply replace the colour, so the function has to be set before
    // blending shows.
    if (capability == GL_BLEND) CALL(glBlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void setRasterState(Stream& s) {
    CALL(glFrontFace, s.random.among({GL_CW, GL_CCW}));
    // The corner lies at 0 to 3 and each side is at least 20, so the box is never empty. It may
    // reach past the edge of the surface, which GL allows.
    CALL(glScissor, s.random.below(4), s.random.below(4), s.random.between(20, kSurfaceSize),
         s.random.between(20, kSurfaceSize));
}

// Picks the faces only; setStencilState makes the calls, so front and back can come to differ over
// several steps.
void setSomeStencilState(Stream& s) {
    setStencilState(s, s.random.among({GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}));
}

// T follows from the getter that is passed in, so one body serves all four types. There is room
// for a single T, hence name must be one that GL answers with exactly one value.
template <class T>
void askAs(Stream& s, const char* call, void (*function)(GLenum, T*), GLenum name) {
    // If the getter writes nothing, 77 reaches the transcript instead of an indeterminate value.
    T value = 77;
    s.transcript.call(call, function, name, &value);
    // The cast gives all types one form in the transcript. A float loses its fraction here: 2.7
    // would be told as 2.
    s.transcript.answer("value", static_cast<int64_t>(value));
}

// The name is picked before the getter, so any name can meet any of the four types, and with it
// GL's conversion to that type.
void askPlainState(Stream& s) {
    const GLenum name = s.random.among(kPlainState);
    switch (s.random.below(4)) {
        case 0:
            return askAs(s, "glGetBooleanv", glGetBooleanv, name);
        case 1:
            return askAs(s, "glGetFloatv", glGetFloatv, name);
        case 2:
            return askAs(s, "glGetInteger64v", glGetInteger64v, name);
        default:
            return askAs(s, "glGetIntegerv", glGetIntegerv, name);
    }
}

// Checks the driver against the context's record. The transcript is given whether the two agree,
// not the name itself as an answer.
void askBinding(Stream& s) {
    Context& context = s.context();
    auto& unit = context.textures[context.active_unit];
    // GL keeps the element array binding in the vertex array and answers texture bindings for the
    // active unit, so those rows are read from there. The table is built anew on each call because
    // the record changes between steps.
    const std::pair<GLenum, Ref<Object>> bindings[] = {
        {GL_ARRAY_BUFFER_BINDING, context.buffers[GL_ARRAY_BUFFER].object},
        {GL_ELEMENT_ARRAY_BUFFER_BINDING, context.vertex_array->elements.object},
        {GL_COPY_READ_BUFFER_BINDING, context.buffers[GL_COPY_READ_BUFFER].object},
        {GL_COPY_WRITE_BUFFER_BINDING, context.buffers[GL_COPY_WRITE_BUFFER].object},
        {GL_PIXEL_PACK_BUFFER_BINDING, context.buffers[GL_PIXEL_PACK_BUFFER].object},
        {GL_PIXEL_UNPACK_BUFFER_BINDING, context.buffers[GL_PIXEL_UNPACK_BUFFER].object},
        {GL_UNIFORM_BUFFER_BINDING, context.buffers[GL_UNIFORM_BUFFER].object},
        {GL_TEXTURE_BINDING_2D, unit[GL_TEXTURE_2D].object},
        {GL_TEXTURE_BINDING_3D, unit[GL_TEXTURE_3D].object},
        {GL_TEXTURE_BINDING_2D_ARRAY, unit[GL_TEXTURE_2D_ARRAY].object},
        {GL_TEXTURE_BINDING_CUBE_MAP, unit[GL_TEXTURE_CUBE_MAP].object},
        {GL_VERTEX_ARRAY_BINDING, context.vertex_array},
        {GL_DRAW_FRAMEBUFFER_BINDING, context.draw_framebuffer},
        {GL_READ_FRAMEBUFFER_BINDING, context.read_framebuffer},
        {GL_CURRENT_PROGRAM, context.program.object},
    };
    const auto& [name, object] = s.random.among(bindings);
    // An answer that is never written stays -1, which becomes 0xFFFFFFFF as a GLuint and so does
    // not pass for the 0 of an empty binding.
    GLint value = -1;
    CALL(glGetIntegerv, name, &value);
    // An empty reference stands for nothing bound, or for GL's default object, and both are
    // reported as 0.
    s.transcript.expect("binding", static_cast<GLuint>(value) == (object ? object->name : 0));
}

// With `getters`: the values that an engine may answer from a copy of its own, each asked through
// every getter, with every byte of the answer, after random changes and changes that GL rejects or
// may take. The stencil reference is clamped to the bits of the framebuffer that is current.
constexpr GLenum kMirrored[] = {
    GL_STENCIL_WRITEMASK,
    GL_STENCIL_VALUE_MASK,
    GL_STENCIL_BACK_WRITEMASK,
    GL_STENCIL_BACK_VALUE_MASK,
    GL_STENCIL_CLEAR_VALUE,
    GL_STENCIL_REF,
    GL_STENCIL_BACK_REF,
    GL_STENCIL_FUNC,
    GL_STENCIL_BACK_PASS_DEPTH_FAIL,
    GL_FRONT_FACE,
    GL_CULL_FACE_MODE,
    GL_DEPTH_FUNC,
    GL_DEPTH_WRITEMASK,
    GL_COLOR_WRITEMASK,
    GL_BLEND_SRC_RGB,
    GL_BLEND_DST_ALPHA,
    GL_BLEND_EQUATION_RGB,
    GL_BLEND_EQUATION_ALPHA,
    GL_BLEND_COLOR,
    GL_COLOR_CLEAR_VALUE,
    GL_DEPTH_CLEAR_VALUE,
    GL_DEPTH_RANGE,
    GL_VIEWPORT,
    GL_SCISSOR_BOX,
    GL_POLYGON_OFFSET_FACTOR,
    GL_POLYGON_OFFSET_UNITS,
    GL_SAMPLE_COVERAGE_VALUE,
    GL_SAMPLE_COVERAGE_INVERT,
    GL_LINE_WIDTH,
    GL_GENERATE_MIPMAP_HINT,
    GL_FRAGMENT_SHADER_DERIVATIVE_HINT,
    GL_UNPACK_ALIGNMENT,
    GL_UNPACK_ROW_LENGTH,
    GL_UNPACK_IMAGE_HEIGHT,
    GL_PACK_ALIGNMENT,
    GL_PACK_SKIP_PIXELS,
    GL_BLEND,
    GL_CULL_FACE,
    GL_SCISSOR_TEST,
    GL_DEPTH_TEST,
};

// Those that a draw buffer has of its own, and the first's answer for the whole.
constexpr GLenum kPerDrawBuffer[] = {GL_BLEND_SRC_RGB, GL_BLEND_EQUATION_ALPHA, GL_COLOR_WRITEMASK,
                                     GL_BLEND};

// Tells all four elements whatever the name, 4 bytes for GLboolean, 16 for GLint or GLfloat and 32
// for GLint64, so the untouched tail is part of the answer too.
template <class T>
void tellBytes(Stream& s, const std::array<T, 4>& values) {
    // Raw bytes keep apart what a comparison of numbers would not, such as 0.0 and -0.0.
    s.transcript.answer("bytes",
                        std::span(reinterpret_cast<const uint8_t*>(values.data()), sizeof(values)));
}

// Unlike askAs, this leaves room for names with several values. Four is the most that a name in
// kMirrored gives, as the viewport and the colours do; a name with more would write past the
// array.
template <class T>
void askBytes(Stream& s, const char* call, void (*function)(GLenum, T*), GLenum name) {
    std::array<T, 4> values;
    // Elements that the getter leaves alone keep 77. The depth range fills two of the four, so the
    // last two must still read 77 afterwards.
    values.fill(static_cast<T>(77));
    s.transcript.call(call, function, name, values.data());
    tellBytes(s, values);
}

// The overload for getters that take an index; the type of the function pointer selects it.
template <class T>
void askBytes(Stream& s, const char* call, void (*function)(GLenum, GLuint, T*), GLenum name,
              GLuint index) {
    std::array<T, 4> values;
    values.fill(static_cast<T>(77));
    s.transcript.call(call, function, name, index, values.data());
    tellBytes(s, values);
}

// Asks for one name through several getters in a row with no change in between, so the answers are
// conversions of the same state. About one call in five asks for a single draw buffer instead.
void askEveryGetter(Stream& s) {
    if (s.random.oneIn(5)) {
        const GLenum name = s.random.among(kPerDrawBuffer);
        const GLuint buffer = s.random.below(2);
        askBytes(s, "glGetIntegeri_v", glGetIntegeri_v, name, buffer);
        askBytes(s, "glGetInteger64i_v", glGetInteger64i_v, name, buffer);
        askBytes(s, "glGetBooleani_v", glGetBooleani_v, name, buffer);
        return;
    }
    // The same name goes to all four getters below, so integers, floats and booleans can be set
    // side by side.
    const GLenum name = s.random.among(kMirrored);
    askBytes(s, "glGetIntegerv", glGetIntegerv, name);
    askBytes(s, "glGetInteger64v", glGetInteger64v, name);
    askBytes(s, "glGetFloatv", glGetFloatv, name);
    askBytes(s, "glGetBooleanv", glGetBooleanv, name);
}

GLuint someMask(Stream& s) {
    // The list is built before among picks from it, so each call uses up two random numbers, even
    // when a fixed mask is chosen. The fixed ones sit at the edges of the signed range: ~0U is -1
    // as a GLint, and 0x80000000 is the lowest GLint.
    return s.random.among(
        {0U, 0xFFU, ~0U, 0x80000000U, 0x7FFFFFFFU, static_cast<GLuint>(s.random.bits())});
}

// Colours and depths within [0, 1] and beyond, some that a float holds only nearly.
GLfloat someFraction(Stream& s) {
    // GL clamps clear depths and depth ranges, so 2.5 is held as 1 and -1 as 0 there. -0.0 equals
    // 0.0 but has other bytes, which tellBytes shows.
    return s.random.among({0.0F, 1.0F, 0.25F, 1.0F / 3, -0.0F, 2.5F, -1.0F, 1e10F, 0.999F});
}

GLfloat someNumber(Stream& s) {
    // Fractions such as 3.7 have to be rounded when asked for as integers. 1e10 and -4e9 do not
    // fit in 32 bits but do fit in 64, so the two integer getters need different answers.
    return s.random.among({0.0F, 1.0F, 3.0F, -2.5F, 0.5F, 1.0F / 3, 3.7F, 1e10F, -4e9F});
}

GLenum someFactor(Stream& s) {
    return s.random.among({GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR,
                           GL_ONE_MINUS_CONSTANT_ALPHA});
}

GLenum someEquation(Stream& s) {
    return s.random.among(
        {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX});
}

// The face matters to the first two cases only; the clear value has no face, and the calls without
// Separate set both.
void changeStencilState(Stream& s) {
    const GLenum face = s.random.among({GL_FRONT, GL_BACK, GL_FRONT_AND_BACK});
    switch (s.random.below(4)) {
        case 0:
            return CALL(glStencilMaskSeparate, face, someMask(s));
        case 1:
            // With eight stencil bits a reference of -1 is reported as 0 and 300 as 255; without
            // stencil bits, all four come back as 0.
            return CALL(glStencilFuncSeparate, face, s.random.among({GL_NEVER, GL_GEQUAL}),
                        s.random.among({0, -1, 7, 300}), someMask(s));
        case 2:
            return CALL(glClearStencil, static_cast<GLint>(someMask(s)));
        default:
            return s.random.oneIn(2) ? CALL(glStencilMask, someMask(s))
                                     : CALL(glStencilOp, GL_INCR, GL_DECR, GL_INVERT);
    }
}

// What the other steps draw with is put back once it has been asked about: the colour mask, the
// blending, and the faces that are culled.
void changeDrawingState(Stream& s) {
    // In the first four cases the order is change, ask, put back. The question has to come in
    // between, since no later step would find the changed value.
    switch (s.random.below(5)) {
        case 0:
            // The first argument can be 2, which is neither GL_FALSE nor GL_TRUE, so the answer
            // shows whether it is kept as given or turned into 1.
            CALL(glColorMask, s.random.below(3), s.random.below(2), s.random.below(2), GL_TRUE);
            askEveryGetter(s);
            return CALL(glColorMask, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        case 1:
            CALL(glColorMaski, s.random.below(2), GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
            askEveryGetter(s);
            // The call without an index sets every draw buffer, so it undoes the change whichever
            // of the two was picked.
            return CALL(glColorMask, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        case 2:
            s.random.oneIn(2) ? CALL(glBlendFunc, someFactor(s), someFactor(s))
                              : CALL(glBlendFuncSeparate, someFactor(s), someFactor(s),
                                     someFactor(s), GL_SRC_ALPHA_SATURATE);
            s.random.oneIn(2) ? CALL(glBlendEquation, someEquation(s))
                              : CALL(glBlendEquationSeparate, someEquation(s), someEquation(s));
            // Gives one draw buffer factors of its own, so an answer for the whole and one for
            // buffer 1 may differ. The glBlendFunc below makes them equal again.
            if (s.random.oneIn(3)) CALL(glBlendFunci, s.random.below(2), GL_ONE, GL_ONE);
            askEveryGetter(s);
            CALL(glBlendEquation, GL_FUNC_ADD);
            return CALL(glBlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        case 3:
            CALL(glCullFace, s.random.among({GL_FRONT, GL_FRONT_AND_BACK}));
            askEveryGetter(s);
            // With both faces culled and culling on, no triangle would be drawn in later steps.
            return CALL(glCullFace, GL_BACK);
        // No width or height is negative, so GL raises no error; it silently clamps sizes beyond
        // GL_MAX_VIEWPORT_DIMS, as 100000 may be.
        default:
            // Draws set a viewport of their own.
            return CALL(glViewport, s.random.among({-5, 0, 3, 20000, -40000}),
                        s.random.among({0, -7, 16383}), s.random.among({0, 17, 100000}),
                        s.random.among({0, 64, 40000}));
    }
}

// Nothing that the other steps draw with.
void changeOtherState(Stream& s) {
    // Nothing is put back here, so these values last until a later step changes them, and the
    // question can come many steps afterwards.
    switch (s.random.below(9)) {
        case 0:
            return CALL(glBlendColor, someFraction(s), someFraction(s), someFraction(s),
                        someFraction(s));
        case 1:
            return CALL(glClearDepthf, someFraction(s));
        case 2:
            return CALL(glDepthRangef, someFraction(s), someFraction(s));
        case 3:
            return CALL(glPolygonOffset, someNumber(s), someNumber(s));
        case 4:
            return CALL(glSampleCoverage, someFraction(s), s.random.below(3));
        case 5:
            // All are above zero, as GL demands; widths that it refuses are left to
            // rejectMirroredChange.
            return CALL(glLineWidth, s.random.among({1.0F, 0.3F, 3.7F, 2.0F, 1e6F}));
        case 6:
            return CALL(
                glHint,
                s.random.among({GL_GENERATE_MIPMAP_HINT, GL_FRAGMENT_SHADER_DERIVATIVE_HINT}),
                s.random.among({GL_FASTEST, GL_NICEST, GL_DONT_CARE}));
        case 7:
            CALL(glDepthFunc, s.random.among({GL_NEVER, GL_GEQUAL, GL_ALWAYS}));
            return CALL(glDepthMask, s.random.below(3));
        default:
            return CALL(glClearColor, someFraction(s), someFraction(s), someFraction(s),
                        someFraction(s));
    }
}

void changeMirroredState(Stream& s) {
    switch (s.random.below(3)) {
        case 0:
            return changeStencilState(s);
        case 1:
            return changeDrawingState(s);
        default:
            return changeOtherState(s);
    }
}

// Binds and switches that GL refuses, or may refuse, whatever else the state holds.
void rejectBindOrSwitch(Stream& s) {
    // Leaves the error pending: the caller has to read it, and to put back the active unit if it
    // matters.
    switch (s.random.below(16)) {
        case 0:
            return CALL(glActiveTexture, GL_TEXTURE0 + 0x10000);
        case 1:
            return CALL(glEnableVertexAttribArray, 0x10000);
        case 2:
            return CALL(glDisableVertexAttribArray, ~0U);
        case 3:
            // GL takes alignments of 1, 2, 4 and 8 only, so each of these is refused and the
            // former alignment stays.
            return CALL(glPixelStorei, GL_UNPACK_ALIGNMENT, s.random.among({0, 3, 16}));
        case 4:
            return CALL(glPixelStorei, GL_PACK_SKIP_ROWS, -1);
        case 5:  // taken with an extension, if at all
            return CALL(glEnable, GL_TEXTURE_2D);
        case 6:
            return CALL(glPixelStorei, 0xDEAD, 1);
        case 7:
            return CALL(glBindBuffer, 0xBEEF, 0);
        case 8:
            return CALL(glVertexAttribPointer, 0x10000, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        case 9:
            return s.random.oneIn(2) ? CALL(glVertexAttrib4f, 0x10000, 0, 0, 0, 1)
                                     : CALL(glVertexAttrib4fv, 0x10000, s.randomBytes(16));
        case 10:
            return s.random.oneIn(2) ? CALL(glBindFramebuffer, 0xDEAD, 0)
                                     : CALL(glBindRenderbuffer, 0xDEAD, 0);
        case 11:
            return CALL(glVertexAttribDivisor, 0x10000, 1);
        case 12:  // beyond the limit, or a name that was never made
            return s.random.oneIn(2) ? CALL(glBindSampler, 0x10000, 0)
                                     : CALL(glBindSampler, 0, 0x7FFFFF00);
        case 13:  // a number that is no enum
            // GL_LINEAR is 9729, so this passes 9729.5, which becomes a valid filter again if it
            // is cut to an integer.
            return CALL(glTexParameterf, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR + 0.5f);
        case 14:  // past every driver's binding points, or a range of no bytes
            return s.random.oneIn(2)
                       ? CALL(glBindBufferBase, GL_UNIFORM_BUFFER, 0x10000, 0)
                       : CALL(glBindBufferRange, GL_UNIFORM_BUFFER, 0, someBuffer(s, 16), 0, 0);
        default:
            // One unknown bit makes GL refuse the whole clear, so the colour buffer stays as it
            // was. GL_LINEAR is a real enum, but no wrap mode.
            return s.random.oneIn(2)
                       ? CALL(glClear, GL_COLOR_BUFFER_BIT | 0x1)
                       : CALL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_LINEAR);
    }
}

// GL refuses these, or may refuse them. The witness would count the error as one of the driver's
// own, so it is answered here.
void rejectMirroredChange(Stream& s) {
    // From here to the last line nobody is told of errors as they happen. The cases therefore end
    // in break and not in return, or the context would stay unwatched.
    CALL(glDebugMessageCallback, nullptr, nullptr);
    // As a program that asks after each call does: only the calls below may have failed since.
    s.transcript.answer("error before", CALL(glGetError));
    switch (s.random.below(14)) {
        case 0:
            CALL(glStencilMaskSeparate, 0xDEAD, ~0U);
            break;
        case 1:
            CALL(glStencilFuncSeparate, GL_BACK, 0xDEAD, 0, ~0U);
            break;
        case 2:
            CALL(glStencilOpSeparate, GL_FRONT, GL_KEEP, 0xBEEF, GL_KEEP);
            break;
        case 3:
            // The first call is valid and has to last, while the second names no face and must
            // change nothing. A copy of the state has to keep the one without the other.
            CALL(glStencilFunc, GL_LESS, 0, 0);
            CALL(glStencilFuncSeparate, 0xDEAD, GL_LESS, 0, ~0U);
            break;
        case 4:
            CALL(glFrontFace, 0xDEAD);
            CALL(glCullFace, GL_FRONT_AND_BACK + 1);
            break;
        case 5:
            CALL(glDepthFunc, GL_NEVER - 1);
            CALL(glHint, GL_GENERATE_MIPMAP_HINT, 0xBEEF);
            break;
        case 6:
            // Only one side is negative, yet GL refuses the call as a whole, so the valid corner
            // 1, 2 must not be taken over either.
            CALL(glViewport, 1, 2, -3, 4);
            CALL(glScissor, 0, 0, 5, -1);
            break;
        case 7:
            // NaN compares false with everything, so a test for a width of zero or less lets it
            // through, where a test for more than zero does not.
            CALL(glLineWidth, s.random.among({0.0F, -1.0F, std::nanf("")}));
            break;
        case 8:  // taken with an extension, if at all
            CALL(glBlendFunc, GL_SRC1_ALPHA_EXT, GL_ONE);
            CALL(glBlendEquation, GL_MULTIPLY_KHR);
            CALL(glHint, 0xDEAD, GL_NICEST);
            break;
        case 9:  // alone, as far as glGetError can tell
            rejectBindOrSwitch(s);
            // Returns to the unit on record, in case the unit was switched. A call that succeeds
            // leaves a pending error alone, so the answer below is still that of the refused call.
            CALL(glActiveTexture, GL_TEXTURE0 + s.context().active_unit);
            break;
        case 10:  // the first is answered
            CALL(glPixelStorei, GL_UNPACK_ALIGNMENT, s.random.among({0, 3, 16}));
            CALL(glPixelStorei, GL_PACK_SKIP_ROWS, -1);
            CALL(glDisableVertexAttribArray, ~0U);
            break;
        case 11:
            // GL holds on to the first error until it is read, so the second refusal must not
            // replace it.
            rejectBindOrSwitch(s);
            rejectBindOrSwitch(s);
            break;
        case 12: {  // refused by the driver alone, and then by the mirror: the first is answered
            // Remembers the driver's binding, because the new texture takes its place for a while
            // and the context's record is not told.
            GLint bound = 0;
            CALL(glGetIntegerv, GL_TEXTURE_BINDING_2D, &bound);
            GLuint texture = 0;
            CALL(glGenTextures, 1, &texture);
            CALL(glBindTexture, GL_TEXTURE_2D, texture);
            // The first bind made this a 2D texture for good, so binding it as a cube map is an
            // invalid operation. The alignment of 5 below is an invalid value, so the answer tells
            // which of the two errors was kept.
            CALL(glBindTexture, GL_TEXTURE_CUBE_MAP, texture);
            if (s.random.oneIn(2)) CALL(glPixelStorei, GL_UNPACK_ALIGNMENT, 5);
            // Comes before the deletion: deleting a bound texture would reset the binding to 0,
            // while the record may still name another.
            CALL(glBindTexture, GL_TEXTURE_2D, static_cast<GLuint>(bound));
            CALL(glDeleteTextures, 1, &texture);
            break;
        }
        default:
            CALL(glBlendFunci, 1000, GL_ONE, GL_ONE);
            // A valid change right after a refused one, so the error must outlive it. The next
            // call opens the mask again for the draws of other steps.
            CALL(glColorMaski, 0, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
            CALL(glColorMask, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    s.transcript.answer("error", CALL(glGetError));
    // Asked before the blending is put back, so that a refused change which took effect after all
    // can still be seen.
    if (s.random.oneIn(2)) askEveryGetter(s);
    // A driver that takes the factor of a second output or an advanced equation refuses draws
    // with them that do not declare them.
    CALL(glBlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    CALL(glBlendEquation, GL_FUNC_ADD);
    // Comes last, once the expected error has been read, so that the witness sees only what later
    // steps cause.
    s.witness.watchCurrentContext();
}

void askEgl(Stream& s) {
    s.transcript.expect("current", CALL(eglGetCurrentContext) == s.context().egl->context());
    s.transcript.expect("surface",
                        CALL(eglGetCurrentSurface, EGL_DRAW) == s.context().egl->surface());
    // eglGetError tells how the latest EGL call on this thread went, which is the surface query
    // just above, so it has to come last.
    s.transcript.expect("no EGL error", CALL(eglGetError) == EGL_SUCCESS);
}

}  // namespace

// The reference stays 0, which is all that a framebuffer without stencil bits can report.
void setStencilState(Stream& s, GLenum face) {
    // Only valid values are used, and masks stay within 0 to 255, the range of eight stencil bits.
    CALL(glStencilFuncSeparate, face, s.random.among({GL_LESS, GL_EQUAL}), 0, s.random.below(256));
    // Pixels that fail the stencil test are counted up or inverted, those that fail the depth test
    // are kept, and those that pass become 0, since GL_REPLACE writes the reference.
    CALL(glStencilOpSeparate, face, s.random.among({GL_INCR, GL_INVERT}), GL_KEEP, GL_REPLACE);
    CALL(glStencilMaskSeparate, face, s.random.below(256));
    CALL(glClearStencil, s.random.below(256));
}

// Of eight equal chances, bindings get three and plain state two; the switches, the error and the
// viewport or EGL get one each.
void askState(Stream& s) {
    switch (s.random.below(8)) {
        case 0:
            return s.transcript.answer("on", CALL(glIsEnabled, s.random.among(kCapabilities)));
        case 1:
            // Reading the error also clears it. Steps that cause errors on purpose must read them
            // first, as rejectMirroredChange does, or this expectation fails.
            return s.transcript.expect("no error", CALL(glGetError) == GL_NO_ERROR);
        case 2:
            return s.random.oneIn(2) ? askViewport(s) : askEgl(s);
        case 3:
        case 4:
            return askPlainState(s);
        default:
            return askBinding(s);
    }
}

void askViewport(Stream& s) {
    // The memory starts out random, so bytes that the driver leaves unwritten show up as noise in
    // the answer.
    ClientMemory viewport = s.randomBytes(sizeof(GLint[4]));
    CALL(glGetIntegerv, GL_VIEWPORT, viewport);
    s.transcript.answer("viewport", viewport.bytes());
}

std::vector<Step> stateSteps(const Stream& s) {
    std::vector<Step> steps = {
        {"enable or disable", enableOrDisable, 25},
        {"set raster state", setRasterState, 5},
        {"set stencil state", setSomeStencilState, 3},
        {"ask for state", askState, 25, Step::Kind::question},
    };
    // Without this feature none of the mirrored state is changed by these steps. The step that
    // changes it is not marked as a question, although some of its cases ask, because it alters
    // state as well.
    if (s.has("getters")) {
        steps.push_back({"change mirrored state", changeMirroredState, 20});
        steps.push_back({"make a rejected change", rejectMirroredChange, 3});
        steps.push_back({"ask every getter", askEveryGetter, 30, Step::Kind::question});
    }
    return steps;
}

}  // namespace soundness
