#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "tests/support/fake_driver.h"

// The objects of the fake driver. One lock guards them all, and is held while a behaviour runs.
namespace fake {

// Names start far from 1 and the last one freed is the next one given, so that a layer which takes
// its own names for the driver's, or keeps a deleted one, is found out.
class NamePool {
public:
    GLuint take();
    void free(GLuint name);
    bool has(GLuint name) const { return live_.contains(name); }

private:
    std::set<GLuint> live_;
    std::vector<GLuint> freed_;
    GLuint next_ = 1000;
};

using NamePools = std::map<std::string_view, NamePool>;  // by kind, such as "Buffer"

struct ShareGroup {
    NamePools names;
    std::map<GLuint, std::vector<uint8_t>> buffers;
};

struct Context {
    EGLint version = 1;
    std::shared_ptr<ShareGroup> group;
    NamePools names;
    std::map<GLenum, GLuint> bound_buffers;
    GLenum error = GL_NO_ERROR;
    pid_t thread = 0;
    bool destroyed = false;
};

struct Objects {
    std::map<EGLContext, Context> contexts;
    std::set<Bits> syncs;
    EGLDEBUGPROCKHR debug_callback = nullptr;
    std::map<Bits, EGLLabelKHR> labels;  // by handle, the display's among them
    Bits last_handle = 0x100000;

    Bits newHandle() { return last_handle += 0x10; }
};

struct ThreadState {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    EGLint error = EGL_SUCCESS;
    EGLLabelKHR label = nullptr;
    EGLint raised = EGL_SUCCESS;  // by the call that runs, for the debug callback
};

ThreadState& thisThread();
// Null when the thread has none.
Context* currentContext(Objects& objects);

// Nothing for a function that has no behaviour of its own.
std::optional<Bits> behaveAsEgl(Objects& objects, const Call& call);
std::optional<Bits> behaveAsGl(Objects& objects, const Call& call);

// An EGL call refuses with `error`, and the debug callback hears of it once the call is done.
void raiseEglError(EGLint error);
// After the call's behaviour, with no lock held: calls the debug callback if the call raised an
// error, with the labels of the thread and of the object that the call names.
void reportRaisedError(const Call& call);
// The three functions of EGL_KHR_debug, which are not on the layer's list.
void* findDebugFunction(std::string_view name);

bool isOmitted(std::string_view name);
// The driver's function of that name, or null.
void* findFunction(std::string_view name);

}  // namespace fake
