// Programs belong to the share group, so most calls on them are direct. These are the others.

#include "plugins/glt20/recorders/shapes.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

ShareState& Group(const Dispatcher& aDispatcher) {
    return aDispatcher.GetState()->GetShareState();
}

}  // namespace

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
