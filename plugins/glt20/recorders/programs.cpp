// Programs belong to the share group, so most calls on them are direct. These are the others, and
// what GL makes of a uniform of the program in use.

#include "plugins/glt20/recorders/uniforms.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

ShareState& Group(const Dispatcher& aDispatcher) {
    return aDispatcher.GetState()->GetShareState();
}

// The version that first has the command of uniforms of this type.
constexpr int UniformTypeSince(GLenum aType) {
    switch (aType) {
        case GL_UNSIGNED_INT:
        case GL_UNSIGNED_INT_VEC2:
        case GL_UNSIGNED_INT_VEC3:
        case GL_UNSIGNED_INT_VEC4:
        case GL_FLOAT_MAT2x3:
        case GL_FLOAT_MAT2x4:
        case GL_FLOAT_MAT3x2:
        case GL_FLOAT_MAT3x4:
        case GL_FLOAT_MAT4x2:
        case GL_FLOAT_MAT4x3:
            return 30;
        default:
            return 20;
    }
}

// A boolean takes the commands of the numbers of its size; no other type takes a command of
// another's.
constexpr GLenum BooleanOfSize(GLenum aType) {
    switch (aType) {
        case GL_FLOAT:
        case GL_INT:
        case GL_UNSIGNED_INT:
            return GL_BOOL;
        case GL_FLOAT_VEC2:
        case GL_INT_VEC2:
        case GL_UNSIGNED_INT_VEC2:
            return GL_BOOL_VEC2;
        case GL_FLOAT_VEC3:
        case GL_INT_VEC3:
        case GL_UNSIGNED_INT_VEC3:
            return GL_BOOL_VEC3;
        case GL_FLOAT_VEC4:
        case GL_INT_VEC4:
        case GL_UNSIGNED_INT_VEC4:
            return GL_BOOL_VEC4;
        default:
            return GL_NONE;
    }
}

// A sampler takes one unit within the driver's limit from glUniform1i and glUniform1iv.
bool TakesUniform(Dispatcher& aDispatcher, std::optional<GLuint> aProgram, GLint aLocation,
                  GLsizei aCount, GLenum aType, GLboolean aTranspose, const GLint* aUnit) {
    if (!aDispatcher.IsGles20()) return false;
    const State& state = *aDispatcher.GetState();
    const int version = state.GetVersion();
    if (!aProgram || *aProgram == 0 || aCount < 0 || version < UniformTypeSince(aType) ||
        (aTranspose != GL_FALSE && version < 30)) {
        return false;
    }
    const TAVI::UniformAt uniform = state.GetShareState().mPrograms.uniformAt(
        *aProgram, aLocation, aDispatcher.SeenUniformValues());
    if (aLocation == -1) return uniform.linked;
    const GLenum boolean = BooleanOfSize(aType);
    if (aUnit && aCount == 1 && TAVI::isSampler(uniform.type)) {
        return *aUnit >= 0 && static_cast<GLuint>(*aUnit) < state.GetMaxTextureUnit();
    }
    const bool fits = uniform.type == aType || (boolean != GL_NONE && uniform.type == boolean);
    return fits && (aCount <= 1 || uniform.in_array);
}

}  // namespace

void ForgetErrorOfUniform(Dispatcher& aDispatcher, std::optional<GLuint> aProgram, GLint aLocation,
                          GLsizei aCount, GLenum aType, GLboolean aTranspose, const GLint* aUnit) {
    if (TakesUniform(aDispatcher, aProgram, aLocation, aCount, aType, aTranspose, aUnit)) {
        aDispatcher.GetBackend()->KeepMayError(false);
    }
}

template <>
GLuint GenernalEglGlesInternal<Cmd_glCreateProgram>::Call(Dispatcher& aDispatcher) {
    const GLuint program = CallHere<Cmd_glCreateProgram>(aDispatcher);
    Group(aDispatcher).mPrograms.add(program);
    return program;
}

// The program is marked first: once deleted, its name may be another thread's new program. The
// wait is due anyway, and Mesa crashes at a context's next draw if another one deletes its program.
template <>
void GenernalEglGlesInternal<Cmd_glDeleteProgram>::Call(Dispatcher& aDispatcher, GLuint aProgram) {
    Group(aDispatcher).mPrograms.remove(aProgram);
    Awaited<Cmd_glDeleteProgram>(aDispatcher, aProgram);
}

// A deleted program lasts while any context or pipeline uses it, which only the driver knows.
template <>
GLboolean GenernalEglGlesInternal<Cmd_glIsProgram>::Call(Dispatcher& aDispatcher, GLuint aProgram) {
    if (aProgram == 0) return GL_FALSE;
    if (Group(aDispatcher).HasProgram(aProgram)) return GL_TRUE;
    return Awaited<Cmd_glIsProgram>(aDispatcher, aProgram);
}

template <>
void GenernalEglGlesInternal<Cmd_glGetProgramiv>::Call(Dispatcher& aDispatcher, GLuint aProgram,
                                                       GLenum aName, GLint* aOut) {
    if (aName == GL_COMPUTE_WORK_GROUP_SIZE || !Group(aDispatcher).HasProgram(aProgram)) {
        return Awaited<Cmd_glGetProgramiv>(aDispatcher, aProgram, aName, aOut);
    }
    if (aName == GL_DELETE_STATUS && aOut) {
        *aOut = GL_FALSE;
        return;
    }
    aDispatcher.GetBackend()->Flush();
    CallHere<Cmd_glGetProgramiv>(aDispatcher, aProgram, aName, aOut);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
