// One thread waits for syncs on the GPU and another destroys them, as soon as the waits have been
// made. Each thread's work reaches the driver from its own back end, so the driver must still see
// every wait before its destruction. It must print the same with and without the engine.

#include <cstdio>
#include <semaphore>
#include <thread>

#include "tests/support/headless_egl.h"

namespace {

using TAVI::test::HeadlessContext;

constexpr int kRounds = 300;

template <class F>
F eglFunction(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

}  // namespace

int main() {
    const auto create = eglFunction<PFNEGLCREATESYNCKHRPROC>("eglCreateSyncKHR");
    const auto wait = eglFunction<PFNEGLWAITSYNCKHRPROC>("eglWaitSyncKHR");
    const auto destroy = eglFunction<PFNEGLDESTROYSYNCKHRPROC>("eglDestroySyncKHR");
    const EGLDisplay display = TAVI::test::headlessDisplay();

    const HeadlessContext waiter(3);
    EGLSyncKHR sync = EGL_NO_SYNC_KHR;
    GLsync fence = nullptr;
    std::binary_semaphore waited(0);
    std::binary_semaphore destroyed(0);
    int failures = 0;
    std::thread destroyer([&] {
        const HeadlessContext context(3, waiter.context());
        for (int round = 0; round < kRounds; ++round) {
            waited.acquire();
            failures += !destroy(display, sync);
            glDeleteSync(fence);
            glClear(GL_COLOR_BUFFER_BIT);
            glFinish();
            failures += glGetError() != GL_NO_ERROR;
            destroyed.release();
        }
        HeadlessContext::release();
    });

    waiter.makeCurrent();
    int errors = 0;
    for (int round = 0; round < kRounds; ++round) {
        sync = create(display, EGL_SYNC_FENCE_KHR, nullptr);
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        failures += !wait(display, sync, 0);
        glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
        waited.release();
        destroyed.acquire();
        if (round % 3 == 0) glFinish();
        errors += glGetError() != GL_NO_ERROR;
    }
    glFinish();
    destroyer.join();
    std::printf("%d rounds: %d failed, %d with GL errors, EGL error %x\n", kRounds, failures,
                errors + (glGetError() != GL_NO_ERROR), eglGetError());
    return 0;
}
