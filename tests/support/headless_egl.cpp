/*
 * Gives tests real EGL contexts without a window system. The display is opened once for the
 * process, and each HeadlessContext adds a pbuffer and a context, which its constructor makes
 * current. The GL helpers then work on whatever context is current on the calling thread. Failed
 * setup steps, compiles and links end the program through require(), so callers need not check for
 * them.
 */
#include "tests/support/headless_egl.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace TAVI::test {
namespace {

// eglTerminate would unload llvmpipe, and what its static variables hold would show as leaked.
void keepRendererLoaded() {
    std::string renderer;
    dl_iterate_phdr(
        [](dl_phdr_info* library, size_t, void* result) {
            const std::string path = library->dlpi_name;
            if (path.ends_with("_dri.so")) *static_cast<std::string*>(result) = path;
            return 0;
        },
        &renderer);
    // RTLD_NOLOAD loads nothing and only adds a reference to the library already in memory. The
    // handle is never closed, so that reference keeps it there.
    if (!renderer.empty()) dlopen(renderer.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

EGLDisplay openDisplay() {
    // The platform must be chosen before the display is asked for.
    setenv("EGL_PLATFORM", "surfaceless", 1);
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    require(eglInitialize(display, nullptr, nullptr), "eglInitialize");
    // The renderer can be found only after eglInitialize has loaded it.
    keepRendererLoaded();
    return display;
}

EGLConfig chooseConfig() {
    // clang-format off
    const EGLint wanted[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT | EGL_OPENGL_ES3_BIT,
        EGL_BUFFER_SIZE, 32, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
        EGL_NONE,
    };
    // clang-format on
    EGLConfig configs[64];
    EGLint count = 0;
    require(eglChooseConfig(headlessDisplay(), wanted, configs, std::size(configs), &count),
            "eglChooseConfig");
    // EGL treats the sizes asked for as minimums, and 32 bits of colour may also be split as
    // 10-10-10-2. The loop therefore insists on exactly 8 bits of alpha.
    for (EGLint index = 0; index < count; ++index) {
        EGLint alpha_bits = 0;
        eglGetConfigAttrib(headlessDisplay(), configs[index], EGL_ALPHA_SIZE, &alpha_bits);
        if (alpha_bits == 8) return configs[index];
    }
    require(false, "finding an RGBA8 config");
    return nullptr;
}

void attachShader(GLuint program, GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    // The log has to be printed first, since require() does not return on failure.
    if (!compiled) {
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "%s\n", log);
    }
    require(compiled, "glCompileShader");
    glAttachShader(program, shader);
    // An attached shader is only marked for deletion, and goes when the program lets go of it.
    glDeleteShader(shader);
}

}  // namespace

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "failed: %s\n", what);
    // _Exit runs no destructors or exit handlers and need not flush streams, so buffered test
    // output is written out first.
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

EGLDisplay headlessDisplay() {
    // A static local is initialised once, even when several threads arrive together.
    static const EGLDisplay display = openDisplay();
    return display;
}

HeadlessContext::HeadlessContext(int gles_version, EGLContext share, int size) : size_(size) {
    const EGLConfig config = chooseConfig();
    const EGLint extent[] = {EGL_WIDTH, size, EGL_HEIGHT, size, EGL_NONE};
    surface_ = eglCreatePbufferSurface(headlessDisplay(), config, extent);
    require(surface_ != EGL_NO_SURFACE, "eglCreatePbufferSurface");
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, gles_version, EGL_NONE};
    context_ = eglCreateContext(headlessDisplay(), config, share, version);
    require(context_ != EGL_NO_CONTEXT, "eglCreateContext");
    makeCurrent();
}

HeadlessContext::~HeadlessContext() {
    if (context_ != EGL_NO_CONTEXT) {
        // Destroying a context that is still current would only be deferred, so it is released
        // first if this thread has it.
        if (eglGetCurrentContext() == context_) release();
        require(eglDestroyContext(headlessDisplay(), context_), "eglDestroyContext");
    }
    require(eglDestroySurface(headlessDisplay(), surface_), "eglDestroySurface");
}

// EGL puts off the destruction until the release. Clearing the handle then keeps the destructor
// from destroying the context a second time, while the surface is still left to it.
void HeadlessContext::destroyWhileCurrent() {
    require(eglDestroyContext(headlessDisplay(), context_), "eglDestroyContext");
    release();
    context_ = EGL_NO_CONTEXT;
}

void HeadlessContext::makeCurrent() const {
    require(eglMakeCurrent(headlessDisplay(), surface_, surface_, context_), "eglMakeCurrent");
}

void HeadlessContext::release() {
    require(eglMakeCurrent(headlessDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT),
            "releasing the context");
}

void HeadlessContext::swap() const {
    require(eglSwapBuffers(headlessDisplay(), surface_), "eglSwapBuffers");
}

std::vector<Pixel> HeadlessContext::readPixels() const {
    // The context must be current on this thread. The cast makes the product a size_t, so it is
    // not computed as an int.
    std::vector<Pixel> pixels(static_cast<size_t>(size_) * size_);
    glReadPixels(0, 0, size_, size_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

GLuint buildProgram(const char* vertex_source, const char* fragment_source) {
    const GLuint program = glCreateProgram();
    attachShader(program, GL_VERTEX_SHADER, vertex_source);
    attachShader(program, GL_FRAGMENT_SHADER, fragment_source);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    require(linked, "glLinkProgram");
    return program;
}

}  // namespace TAVI::test
