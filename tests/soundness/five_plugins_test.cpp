// All built-in plugins in one process. An engine ends the chain, so each takes its turn in front.

#include <thread>

#include "tests/soundness/engine_fixture.h"

namespace soundness {
namespace {

using TAVI::platform::SharedLibrary;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

class FivePlugins : public EngineTest {
protected:
    FivePlugins() { countDrawsOnEngineThreads(); }

    static std::vector<std::string> plugins() {
        const std::string first = GetParam().plugin;
        const std::string second = (first == kGlt.plugin ? kGlt20 : kGlt).plugin;
        return {"api_profiler", "glt_shim", "libTAVI_semaphore", first, second};
    }

    template <class Function>
    Function* extension(const char* name) {
        return reinterpret_cast<Function*>(layer_.eglGetProcAddress(name));
    }

    void expectAllTakePart() {
        const auto is_loaded = extension<EGLBoolean(const char*)>("eglIsPluginLoadedTAVI");
        for (const std::string& plugin : plugins())
            EXPECT_TRUE(is_loaded(plugin.c_str())) << plugin;
    }

    // The fence of a signal is made after the draw before it, even while the engine is held up in
    // that draw, and where the engine runs the thread's work.
    void expectASemaphoreFollowsTheEngine() {
        const auto create = extension<void*(EGLDisplay, EGLenum, void*)>("eglCreateSemaphoreQVX");
        const auto signal =
            extension<EGLBoolean(EGLDisplay, void*, EGLint)>("eglSignalSemaphoreQVX");
        const auto get =
            extension<EGLBoolean(EGLDisplay, void*, EGLint, EGLint*)>("eglGetSemaphoreAttribKHR");
        const auto destroy = extension<EGLBoolean(EGLDisplay, void*)>("eglDestroySemaphoreQVX");
        ASSERT_TRUE(create && signal && get && destroy);
        void* semaphore = create(layer_.display, EGL_SYNC_NATIVE_FENCE_ANDROID, nullptr);

        fake::clearCalls();
        fake::Stall stall("glDrawArrays");
        layer_.glDrawArrays(GL_POINTS, 0, 1);
        layer_.glFlush();  // hands the draw over
        stall.waitUntilBlocked();
        EXPECT_TRUE(signal(layer_.display, semaphore, 0));
        stall.release();
        engineDraws(layer_);
        std::vector<std::string> order;
        for (const fake::Call& call : fake::calls()) {
            const bool fence =
                call.name == "eglCreateSyncKHR" && call.arg<EGLenum>(1) == EGL_SYNC_FENCE_KHR;
            if (call.name != "glDrawArrays" && !fence) continue;
            EXPECT_THAT(call.thread_name, StartsWith(GetParam().thread)) << call.name;
            order.emplace_back(call.name);
        }
        EXPECT_THAT(order, ElementsAre("glDrawArrays", "eglCreateSyncKHR"));

        EGLint signals = 0;
        EXPECT_TRUE(get(layer_.display, semaphore, EGL_SYNC_STATUS_KHR, &signals));
        EXPECT_EQ(signals, 1);
        EXPECT_TRUE(destroy(layer_.display, semaphore));
    }

    // Leaves a new context current, and the engine running.
    void expectAllWork() {
        layer_.device.clearLog();
        const EGLint no_attributes[] = {EGL_NONE};
        layer_.eglGetDisplay(EGL_DEFAULT_DISPLAY);
        layer_.surface =
            layer_.eglCreatePbufferSurface(layer_.display, layer_.config, no_attributes);
        layer_.useNewContext();
        warmUp(layer_, layer_.surface);

        const size_t before = engineDraws(layer_);
        layer_.glDrawArrays(GL_POINTS, 0, 1);
        EXPECT_EQ(engineDraws(layer_), before + 1);
        EXPECT_THAT(layer_.device.log(),
                    Contains(AllOf(HasSubstr("api_profiler"), HasSubstr("glDrawArrays"))));
        expectAllTakePart();
        expectASemaphoreFollowsTheEngine();
    }

    // Loaded here, since the plugin looks for it by name.
    const SharedLibrary timelines_ = SharedLibrary::open(test::builtLibrary("libvok.so"));
    test::Layer layer_{{.plugins = plugins()}};
};

FOR_EACH_ENGINE(FivePlugins);

TEST_P(FivePlugins, WorkOnSeveralThreads) {
    expectAllWork();
    std::thread([&] {
        expectAllWork();
        layer_.eglReleaseThread();
    }).join();
    expectAllWork();
}

TEST_P(FivePlugins, WorkInAForkedProcess) {
    test::inChildProcess([&] { expectAllWork(); });
    expectAllWork();
}

// The child inherits the engine's records, but none of its threads.
TEST_P(FivePlugins, WorkInAProcessForkedWhileTheEngineRuns) {
    if (TAVI_FORKS_ONLY_WITHOUT_THREADS) {
        GTEST_SKIP() << "the tool that runs this test dies in a process forked with threads";
    }
    expectAllWork();
    test::inChildProcess([&] { expectAllWork(); });
    expectAllWork();
}

}  // namespace
}  // namespace soundness
