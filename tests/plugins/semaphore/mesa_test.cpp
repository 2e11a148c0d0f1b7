// Runs on Mesa, through the launcher.

#include "tests/soundness/mesa.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/eventfd.h>

#include <chrono>
#include <cstdlib>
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

// Two threads of one share group, a producer that fills a texture with the number of each frame and
// a consumer that copies it. Nothing but the two semaphores keeps them in step.
class ProducerAndConsumer {
public:
    ProducerAndConsumer() {
        drawn_ = egl_.create(display_, EGL_SYNC_NATIVE_FENCE_ANDROID, nullptr);
        consumed_ = egl_.create(display_, EGL_SYNC_NATIVE_FENCE_ANDROID, nullptr);
    }

    ~ProducerAndConsumer() {
        EXPECT_TRUE(egl_.destroy(display_, drawn_));
        EXPECT_TRUE(egl_.destroy(display_, consumed_));
    }

    // Each frame the producer draws `draws` times, and `prepare` runs on each thread first.
    void run(Pixel frames, int draws, const std::function<void(const HeadlessContext&)>& prepare) {
        ASSERT_TRUE(drawn_ && consumed_);
        prepare(producer_);
        const GLuint fill = buildProgram(kCoveringTriangle, kFill);
        const GLuint copy = buildProgram(kCoveringTriangle, kCopy);
        const GLuint texture = makeRenderTarget();
        std::thread consumer_thread([&] {
            const HeadlessContext consumer(3, producer_.context());
            prepare(consumer);
            glUseProgram(copy);
            glBindTexture(GL_TEXTURE_2D, texture);
            for (Pixel frame = 1; frame <= frames; ++frame) {
                EXPECT_TRUE(egl_.wait(display_, drawn_, 0));
                glDrawArrays(GL_TRIANGLES, 0, 3);
                EXPECT_TRUE(egl_.signal(display_, consumed_, 0));
                EXPECT_EQ(consumer.readPixels(), std::vector(kSize * kSize, 0xFF000000 | frame))
                    << "frame " << frame;
            }
        });

        glUseProgram(fill);
        const GLint red = glGetUniformLocation(fill, "red");
        for (Pixel frame = 1; frame <= frames; ++frame) {
            glUniform1f(red, static_cast<float>(frame));
            for (int draw = 0; draw < draws; ++draw) glDrawArrays(GL_TRIANGLES, 0, 3);
            EXPECT_TRUE(egl_.signal(display_, drawn_, 0));
            glFlush();
            EXPECT_TRUE(egl_.wait(display_, consumed_, 0));
        }
        consumer_thread.join();
    }

private:
    const HeadlessContext producer_{3};
    EGLDisplay display_ = headlessDisplay();
    const ::test::SemaphoreFunctions egl_{eglGetProcAddress};
    void* drawn_ = nullptr;
    void* consumed_ = nullptr;
};

TEST(SemaphoreOnMesa, AConsumerSeesEachFrameOfAProducer) {
    ProducerAndConsumer().run(100, 1, [](const HeadlessContext&) {});
}

// An engine runs each thread's work on a thread of its own, as EXPECTED_THREAD says, and the
// producer's lags behind by a long queue of draws when it signals.
TEST(SemaphoreOnMesa, AConsumerSeesEachFrameOfAProducerThatAnEngineDefers) {
    const char* const thread = std::getenv("EXPECTED_THREAD");
    ASSERT_NE(thread, nullptr);
    soundness::DriverWitness witnesses[2];
    std::atomic<int> watched = 0;
    ProducerAndConsumer().run(30, 400, [&](const HeadlessContext& context) {
        for (int swap = 0; swap < soundness::kSwapsUntilThreaded; ++swap) context.swap();
        soundness::DriverWitness& witness = witnesses[watched++];
        witness.watchCurrentContext();
        EXPECT_THAT(witness.probe(), testing::StartsWith(thread));
        glDisable(GL_DEBUG_OUTPUT);
    });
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
    // An engine closes a sync file when its queue gets that far.
    const auto descriptorCount = [&] {
        context.readPixels();
        return countEntries("/proc/self/fd");
    };
    round(1);  // the timeline library and Mesa's own threads come with the first
    const ptrdiff_t descriptors = descriptorCount();
    const ptrdiff_t threads = countEntries("/proc/self/task");
    for (int number = 0; number < 60; ++number) round(number);
    EXPECT_EQ(descriptorCount(), descriptors);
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
