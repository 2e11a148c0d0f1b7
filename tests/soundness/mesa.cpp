#include "tests/soundness/mesa.h"

#include <unistd.h>

#include <cstdio>

namespace soundness {

// Asynchronous output comes on whichever thread calls the driver, which is what the witness
// watches. Synchronous output would have an engine keep the context on the application's thread.
void DriverWitness::watchCurrentContext() {
    glDebugMessageCallback(receive, this);
    glEnable(GL_DEBUG_OUTPUT);
}

std::string DriverWitness::probe() {
    {
        const std::lock_guard lock(mutex_);
        caller_ = gettid();
        answer_ = "none";
    }
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0,
                         GL_DEBUG_SEVERITY_HIGH, -1, "probe");
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);  // no engine answers this without the driver

    const std::lock_guard lock(mutex_);
    if (threads_.empty() || threads_.back() != answer_) threads_.push_back(answer_);
    return answer_;
}

// `libTAVI_glt20` inserts a message on both threads; the engine's is the one that counts.
void DriverWitness::receive(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                            const void* witness) {
    auto& self = *static_cast<DriverWitness*>(const_cast<void*>(witness));
    if (type == GL_DEBUG_TYPE_ERROR) {
        ++self.errors_;
        std::fprintf(stderr, "the driver reports: %s\n", message);
    } else if (type == GL_DEBUG_TYPE_MARKER) {
        const std::lock_guard lock(self.mutex_);
        if (gettid() != self.caller_) self.answer_ = nameOfThisThread();
        if (self.answer_ == "none") self.answer_ = "caller";
    }
}

}  // namespace soundness
