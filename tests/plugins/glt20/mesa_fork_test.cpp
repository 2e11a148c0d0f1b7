// A process that forks while a context is current on a thread of the engine's: the child has only
// the thread that forked, and must find the context where it would be without the engine. Prints
// what both processes see, which must be the same with and without the engine. llvmpipe draws in
// a forked child only without raster threads of its own.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "tests/support/headless_egl.h"

namespace {

using TAVI::test::HeadlessContext;

// Enough swaps for any threading plugin to have taken over.
constexpr int kFrames = 40;

void paint(float aRed, float aGreen, float aBlue) {
    glClearColor(aRed, aGreen, aBlue, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void show(const char* aWhat, const HeadlessContext& aContext) {
    const std::vector<TAVI::test::Pixel> pixels = aContext.readPixels();
    std::printf("%s: %08x, error %x\n", aWhat, pixels[pixels.size() / 2], glGetError());
    std::fflush(stdout);
}

void child(const HeadlessContext& aContext) {
    paint(0, 1, 0);
    show("child, in the context it was given", aContext);
    const EGLBoolean made = eglMakeCurrent(TAVI::test::headlessDisplay(), aContext.surface(),
                                           aContext.surface(), aContext.context());
    std::printf("child, made current again: %d\n", made);
    paint(0, 0, 1);
    show("child, then", aContext);
    {
        const HeadlessContext own(3);
        for (int frame = 0; frame < kFrames; ++frame) own.swap();
        paint(1, 1, 0);
        show("child, in a context of its own", own);
    }
    aContext.makeCurrent();
    show("child, back in the first", aContext);
}

}  // namespace

int main() {
    const HeadlessContext context(3);
    for (int frame = 0; frame < kFrames; ++frame) {
        paint(1, 0, 0);
        context.swap();
    }
    paint(1, 0, 0);
    const pid_t forked = fork();
    if (forked == 0) {
        child(context);
        _exit(0);
    }
    int status = -1;
    waitpid(forked, &status, 0);
    std::printf("child's status: %x\n", status);
    show("parent, before", context);
    paint(1, 0, 1);
    show("parent, after", context);
    for (int frame = 0; frame < kFrames; ++frame) context.swap();
}
