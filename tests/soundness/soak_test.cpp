// What long use leaves behind. The driver is the fake one, which keeps nothing of its own.

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/soundness/engine_fixture.h"

namespace soundness {
namespace {

constexpr bool kSanitized = TAVI_SANITIZED;

using Soak = EngineTest;
FOR_EACH_ENGINE(Soak);

ptrdiff_t entriesIn(const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

// A thread that has been joined can stay in the kernel's list for a moment.
ptrdiff_t threadsOnceDownTo(ptrdiff_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (entriesIn("/proc/self/task") > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return entriesIn("/proc/self/task");
}

// The stack of a thread that nobody joined stays mapped.
ptrdiff_t mappings() {
    std::ifstream maps("/proc/self/maps");
    return std::count(std::istreambuf_iterator<char>(maps), {}, '\n');
}

size_t heapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word && word != "VmHWM:") continue;
    size_t kibibytes = 0;
    status >> kibibytes;
    return kibibytes << 10;
}

void pointAtClientMemory(const test::Layer& layer) {
    static constexpr GLfloat kVertices[4096][4] = {};
    layer.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, kVertices);
    layer.glEnableVertexAttribArray(0);
}

TEST_P(Soak, AMillionDrawsFromClientMemoryWithoutASwap) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer holds on to freed memory";
    constexpr size_t kDraws = 1'000'000;
    test::Layer layer({.plugins = {GetParam().plugin}});
    fake::setRecording(false);
    countDrawsOnEngineThreads();
    layer.useNewContext();
    warmUp(layer, layer.surface);
    pointAtClientMemory(layer);

    // Copies of 1 KiB, and at the end of 64 KiB: a queue that limits only their number is too long.
    const size_t before = peakResidentBytes();
    for (size_t left = kDraws; left > 0; --left) {
        layer.glDrawArrays(GL_POINTS, 0, left > 20'000 ? 64 : 4096);
    }
    EXPECT_EQ(engineDraws(layer), kDraws);
    EXPECT_LT(peakResidentBytes() - before, size_t{64} << 20);
}

TEST_P(Soak, AThousandThreadsLeaveNothingBehind) {
    constexpr size_t kSideBySide = 8;
    test::Layer layer({.plugins = {GetParam().plugin}});
    fake::setRecording(false);
    countDrawsOnEngineThreads();

    const auto live = [&](size_t number) {
        const EGLint no_attributes[] = {EGL_NONE};
        EGLContext context = layer.createContext();
        EGLSurface surface =
            layer.eglCreatePbufferSurface(layer.display, layer.config, no_attributes);
        EXPECT_TRUE(layer.eglMakeCurrent(layer.display, surface, surface, context));
        warmUp(layer, surface);
        GLuint name = 0;
        layer.glGenTextures(1, &name);
        layer.glBindTexture(GL_TEXTURE_2D, name);
        layer.glGenFramebuffers(1, &name);
        layer.glBindFramebuffer(GL_FRAMEBUFFER, name);
        pointAtClientMemory(layer);
        layer.glDrawArrays(GL_POINTS, 0, 1024);

        // A context can be dropped after it is released, or while it is current.
        if (number % 2 == 0) layer.makeCurrent(EGL_NO_CONTEXT);
        layer.eglDestroyContext(layer.display, context);
        layer.eglDestroySurface(layer.display, surface);
        if (number % 4 != 0) layer.eglReleaseThread();
    };
    const auto run = [&](size_t threads) {
        for (size_t done = 0; done < threads; done += kSideBySide) {
            std::vector<std::jthread> batch;
            for (size_t number = 0; number < kSideBySide; ++number)
                batch.emplace_back(live, number);
        }
    };

    std::thread([] {}).join();  // ThreadSanitizer starts a thread of its own with the first one
    const ptrdiff_t threads = entriesIn("/proc/self/task");
    const ptrdiff_t descriptors = entriesIn("/proc/self/fd");
    run(200);  // the C library keeps some stacks and arenas for good
    const ptrdiff_t mapped = mappings();
    const size_t heap = heapInUse();
    run(1000);

    EXPECT_EQ(engineDraws(layer), 1200U);
    EXPECT_LE(threadsOnceDownTo(threads), threads);
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
    EXPECT_EQ(fake::liveContexts(), 0U);
    EXPECT_EQ(fake::liveSyncs(), 0U);
    if (kSanitized) return;  // LeakSanitizer looks for itself
    // The smallest block or mapping, lost by each thread, would exceed these.
    EXPECT_LT(heapInUse(), heap + 30'000);
    EXPECT_LT(mappings(), mapped + 200);
}

}  // namespace
}  // namespace soundness
