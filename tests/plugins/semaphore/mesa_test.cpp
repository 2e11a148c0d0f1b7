// Runs on Mesa, through the launcher.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/plugins/semaphore/functions.h"
#include "tests/support/headless_egl.h"

namespace {

using namespace TAVI::test;

constexpr char kCoveringTriangle[] = R"(#version 300 es
    void main() { gl_Position = vec4(gl_VertexID == 1 ? 3 : -1, gl_VertexID == 2 ? 3 : -1, 0, 1); })";
constexpr char kFill[] = R"(#version 300 es
    uniform highp float red;
    out highp vec4 color;
    void main() { color = vec4(red / 255.0, 0, 0, 1); })";
constexpr char kCopy[] = R"(#version 300 es
    uniform sampler2D image;
    out highp vec4 color;
    void main() { color = texelFetch(image, ivec2(gl_FragCoord.xy), 0); })";

constexpr int kSize = HeadlessContext::kDefaultSize;

GLuint makeRenderTarget() {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFinish();
    return texture;
}

// Nothing but the two semaphores keeps the threads in step.
TEST(SemaphoreOnMesa, AConsumerSeesEachFrameOfAProducer) {
    constexpr Pixel kFrames = 100;
    const HeadlessContext producer(3);
    EGLDisplay display = headlessDisplay();
    const ::test::SemaphoreFunctions egl(eglGetProcAddress);
    ASSERT_NE(egl.create, nullptr);
    void* drawn = egl.create(display, EGL_SYNC_NATIVE_FENCE_ANDROID, nullptr);
    void* consumed = egl.create(display, EGL_SYNC_NATIVE_FENCE_ANDROID, nullptr);
    const GLuint fill = buildProgram(kCoveringTriangle, kFill);
    const GLuint copy = buildProgram(kCoveringTriangle, kCopy);
    const GLuint texture = makeRenderTarget();

    std::thread consumer_thread([&] {
        const HeadlessContext consumer(3, producer.context());
        glUseProgram(copy);
        for (Pixel frame = 1; frame <= kFrames; ++frame) {
            EXPECT_TRUE(egl.wait(display, drawn, 0));
            glBindTexture(GL_TEXTURE_2D, texture);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            EXPECT_TRUE(egl.signal(display, consumed, 0));
            EXPECT_EQ(consumer.readPixels(), std::vector(kSize * kSize, 0xFF000000 | frame));
        }
    });

    glUseProgram(fill);
    for (Pixel frame = 1; frame <= kFrames; ++frame) {
        glUniform1f(glGetUniformLocation(fill, "red"), static_cast<float>(frame));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_TRUE(egl.signal(display, drawn, 0));
        glFlush();
        EXPECT_TRUE(egl.wait(display, consumed, 0));
    }
    consumer_thread.join();
    EXPECT_TRUE(egl.destroy(display, drawn));
    EXPECT_TRUE(egl.destroy(display, consumed));
}

ptrdiff_t countEntries(const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

// The kernel lists a thread for a moment after it has been joined.
bool threadCountFallsTo(ptrdiff_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (countEntries("/proc/self/task") > count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The waits come after flushed signals, since the driver waits by blocking. Each that finds the
// timeline behind its signal has the bridge import a sync file.
TEST(SemaphoreOnMesa, CreatingAndDestroyingLeaksNoThreadOrDescriptor) {
    const HeadlessContext context(3);
    EGLDisplay display = headlessDisplay();
    const ::test::SemaphoreFunctions egl(eglGetProcAddress);
    const auto round = [&](int number) {
        void* semaphore = egl.create(display, EGL_SYNC_NATIVE_FENCE_ANDROID, nullptr);
        ASSERT_NE(semaphore, nullptr);
        for (int i = 0; i < number % 3; ++i) {
            EXPECT_TRUE(egl.signal(display, semaphore, 0));
            glFlush();
            EXPECT_TRUE(egl.wait(display, semaphore, 0));
        }
        if (number % 2 != 0) {
            EXPECT_TRUE(egl.signal(display, semaphore, 0));  // never waited for
        }
        EXPECT_TRUE(egl.destroy(display, semaphore));
    };
    round(1);  // the timeline library and Mesa's own threads come with the first
    const ptrdiff_t descriptors = countEntries("/proc/self/fd");
    const ptrdiff_t threads = countEntries("/proc/self/task");
    for (int number = 0; number < 60; ++number) round(number);
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
    EXPECT_TRUE(threadCountFallsTo(threads));
}

TEST(NativeFenceOnMesa, FollowsAndOwnsItsDescriptor) {
    const HeadlessContext context(3);
    EGLDisplay display = headlessDisplay();
    const int fd = eventfd(0, 0);
    const EGLAttrib attributes[] = {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, fd, EGL_NONE};
    EXPECT_EQ(eglCreateSync(EGL_NO_DISPLAY, EGL_SYNC_NATIVE_FENCE_ANDROID, attributes), nullptr);
    EGLSync sync = eglCreateSync(display, EGL_SYNC_NATIVE_FENCE_ANDROID, attributes);
    const auto status = [&] {
        EGLAttrib value = 0;
        eglGetSyncAttrib(display, sync, EGL_SYNC_STATUS, &value);
        return value;
    };

    EXPECT_EQ(eglClientWaitSync(display, sync, 0, 1000), EGL_TIMEOUT_EXPIRED);
    EXPECT_EQ(status(), EGL_UNSIGNALED);
    EXPECT_FALSE(eglWaitSync(display, sync, 1)) << "bad flags fail without blocking";
    ASSERT_EQ(eventfd_write(fd, 1), 0) << "the failed import left the descriptor open";
    EXPECT_EQ(eglClientWaitSync(display, sync, 0, EGL_FOREVER), EGL_CONDITION_SATISFIED);
    EXPECT_EQ(status(), EGL_SIGNALED);

    EXPECT_TRUE(eglDestroySync(display, sync));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
