#include "plugins/glt/answers.h"

namespace TAVI::glt {
namespace {

const GLubyte* glt_glGetString(GLTTLS& tls, api::glGetString::Function* driver, GLenum name) {
    ++tls.query_calls;
    return waited(tls, driver, name);
}

}  // namespace

const GLubyte* getString(GLTTLS& tls, api::glGetString::Function* driver, GLenum name) {
    const bool same_in_sc_context = name >= GL_VENDOR && name <= GL_EXTENSIONS;
    return same_in_sc_context ? driver(name) : glt_glGetString(tls, driver, name);
}

void getIntegerv(GLTTLS& tls, api::glGetIntegerv::Function* driver, GLenum pname, GLint* data) {
    if (pname == GL_FRAMEBUFFER_BINDING && data) {
        *data = static_cast<GLint>(tls.state->framebuffer);
        return;
    }
    ++tls.query_calls;
    waited(tls, driver, pname, data);
}

// The fence is waited for in the sc context, from where the worker's commands cannot be flushed.
GLsync fenceSync(GLTTLS& tls, api::glFenceSync::Function* driver, GLenum condition,
                 GLbitfield flags) {
    if (!tls.threaded) return driver(condition, flags);
    return tls.worker->call([=, flush = tls.function<api::glFlush>()] {
        GLsync fence = driver(condition, flags);
        flush();
        return fence;
    });
}

}  // namespace TAVI::glt
