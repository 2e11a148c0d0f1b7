#pragma once

#include <cstdint>
#include <vector>

#include "tables/khronos.h"

// For programs that draw on Mesa without a window, through the ordinary EGL and GLES libraries.
// They run bare as well as through the launcher. Any failure ends the program with a message.
namespace TAVI::test {

void require(bool condition, const char* what);

// The default display, on the surfaceless platform. The first call initialises Mesa; a program that
// forks must do so before.
EGLDisplay headlessDisplay();

// An RGBA8 pixel as glReadPixels stores it: 0xAABBGGRR.
using Pixel = uint32_t;

// A context with a pbuffer of its own (RGBA8, depth and stencil). It starts out current.
class HeadlessContext {
public:
    static constexpr int kDefaultSize = 64;

    explicit HeadlessContext(int gles_version, EGLContext share = EGL_NO_CONTEXT,
                             int size = kDefaultSize);
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;
    // Releases it if it is current on the calling thread.
    ~HeadlessContext();

    EGLContext context() const { return context_; }
    EGLSurface surface() const { return surface_; }

    void makeCurrent() const;
    static void release();
    // Destroys the context while it is current on the calling thread, as EGL allows, and then
    // releases it, which ends it. The surface stays.
    void destroyWhileCurrent();
    void swap() const;

    // The whole read framebuffer, from the bottom row up. The context must be current.
    std::vector<Pixel> readPixels() const;

private:
    int size_;
    EGLSurface surface_;
    EGLContext context_;
};

// Compiles and links in the current context.
GLuint buildProgram(const char* vertex_source, const char* fragment_source);

}  // namespace TAVI::test
