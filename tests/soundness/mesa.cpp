#include "tests/soundness/mesa.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace soundness {
namespace {

constexpr char kProbe[] = "probe";

using InsertObserver = void(const char* message);
using ObserveInserts = void(InsertObserver* observer);

// The driver that the tests put in front of Mesa, once the layer has loaded it. A bare program
// has none, and its debug callback runs on the thread that calls the driver.
ObserveInserts* findWitnessDriver() {
    void* const library = dlopen("libGLES_qvx.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return nullptr;
    auto* const observe =
        reinterpret_cast<ObserveInserts*>(dlsym(library, "taviWitnessObserveInserts"));
    dlclose(library);  // the layer keeps it loaded
    return observe;
}

}  // namespace

// An engine may bring the driver's messages to the application's thread, so where the witness
// driver is loaded it tells which thread inserted the probe, and the callback counts errors.
void DriverWitness::watchCurrentContext() {
    if (ObserveInserts* observe = findWitnessDriver()) {
        sees_driver_ = true;
        observe(noteInsert);
    }
    glDebugMessageCallback(receive, this);
    glEnable(GL_DEBUG_OUTPUT);
}

// The probe's message names its witness, since several may probe at once.
void DriverWitness::noteInsert(const char* message) {
    void* witness = nullptr;
    if (std::sscanf(message, "probe %p", &witness) != 1) return;
    static_cast<DriverWitness*>(witness)->noteProbe();
}

void DriverWitness::noteProbe() {
    const std::lock_guard lock(mutex_);
    if (gettid() != caller_) answer_ = nameOfThisThread();
    if (answer_ == "none") answer_ = "caller";
}

std::string DriverWitness::probe() {
    {
        const std::lock_guard lock(mutex_);
        caller_ = gettid();
        answer_ = "none";
    }
    char message[64];
    std::snprintf(message, sizeof message, "%s %p", kProbe, static_cast<void*>(this));
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0,
                         GL_DEBUG_SEVERITY_HIGH, -1, message);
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
    } else if (type == GL_DEBUG_TYPE_MARKER && !self.sees_driver_ &&
               std::strncmp(message, kProbe, sizeof kProbe - 1) == 0) {
        self.noteProbe();
    }
}

}  // namespace soundness
