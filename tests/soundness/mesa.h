#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tables/api.h"
#include "tests/soundness/engines.h"
#include "tests/support/headless_egl.h"

// An extension function, which the libraries do not export.
#define EXTENSION(name) reinterpret_cast<TAVI::api::name::Function*>(eglGetProcAddress(#name))

namespace soundness {

using TAVI::test::HeadlessContext;
using TAVI::test::headlessDisplay;

// Learns what an engine hides: which thread runs a context's calls (from the witness driver in
// front of Mesa, or from the debug callback of a bare program), and which errors they raise (from
// Mesa's debug output). It must outlive the contexts that it watches.
class DriverWitness {
public:
    void watchCurrentContext();

    // The name of the thread that runs the current context's calls, or "caller" for the calling
    // one. Waits for the calls so far.
    std::string probe();

    // The answers of probe(), less those that repeat the one before.
    const std::vector<std::string>& threads() const { return threads_; }
    // Each is also printed.
    int errors() const { return errors_; }

private:
    static void GL_APIENTRY receive(GLenum source, GLenum type, GLuint id, GLenum severity,
                                    GLsizei length, const GLchar* message, const void* witness);
    static void noteInsert(const char* message);
    void noteProbe();

    bool sees_driver_ = false;
    std::atomic<int> errors_ = 0;
    std::mutex mutex_;
    std::string answer_;
    pid_t caller_ = 0;
    std::vector<std::string> threads_;
};

}  // namespace soundness
