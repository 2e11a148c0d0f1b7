#pragma once

#include <gmock/gmock.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/guarded_memory.h"
#include "tests/support/layer.h"

namespace test {

inline constexpr int kSwapsUntilThreaded = 27;
inline constexpr char kWorker[] = "glt worker";

// The layer with glt above the fake driver.
class Glt : public Layer {
public:
    explicit Glt(Setup setup = {}) : Layer(withGlt(std::move(setup))) {}

    void swap(int times = 1) const {
        while (times-- > 0) eglSwapBuffers(display, surface);
    }

    // Returns when the driver has had every call so far.
    void drain() const { eglWaitGL(); }

    bool isThreaded() const {
        eglWaitNative(0);
        const std::vector<fake::Call> calls = fake::calls("eglWaitNative");
        return std::find_if(calls.rbegin(), calls.rend(), [](const fake::Call& call) {
                   return call.thread == gettid() || call.thread_name == kWorker;
               })->thread != gettid();
    }

    EGLContext useThreadedContext(EGLint version = 3, EGLContext share = EGL_NO_CONTEXT) const {
        EGLContext context = useNewContext(version, share);
        swap(kSwapsUntilThreaded);
        EXPECT_TRUE(isThreaded());
        return context;
    }

    void query(int times) const {
        GLfloat value = 0;
        while (times-- > 0) glGetFloatv(GL_LINE_WIDTH, &value);
    }

    // A frame that asks for direct mode.
    void frameOfQueries() const {
        query(16);
        swap();
    }

    // A deferred call that blocks the worker while a stall of it lasts.
    static constexpr char kBlocker[] = "glHint";
    void block() const { glHint(GL_GENERATE_MIPMAP_HINT, GL_DONT_CARE); }

    // Runs `calls` while the worker is blocked, so that it hangs if any of them waits, and drains.
    template <class Calls>
    void whileStalled(Calls calls) const {
        {
            const fake::Stall stall(kBlocker);
            block();
            calls();
        }
        drain();
    }

    GLuint newBuffer(GLenum target, GLsizeiptr size = 64, const void* data = nullptr) const {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(target, buffer);
        glBufferData(target, size, data, GL_STATIC_DRAW);
        return buffer;
    }

    bool hasLogged(const std::string& line) const {
        const std::vector<std::string> lines = device.log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    static Setup withGlt(Setup setup) {
        setup.plugins.emplace_back("glt");
        return setup;
    }
};

template <class Body>
void onAnotherThread(Body body) {
    std::thread(body).join();
}

}  // namespace test
