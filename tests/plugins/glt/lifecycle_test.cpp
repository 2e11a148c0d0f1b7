// Load, thread exit, fork, exit() and unload.

#include <filesystem>
#include <fstream>
#include <latch>

#include "tests/core/probe_plugin.h"
#include "tests/plugins/glt/fixture.h"

namespace test {
namespace {

constexpr size_t kQueued = 500;

// A thread can still be listed just after it has been joined.
bool workersAreGone() {
    const auto anyWorker = [] {
        std::error_code ignored;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
            std::string name;
            if (std::getline(std::ifstream(task.path() / "comm"), name) && name == kWorker)
                return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (anyWorker() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return !anyWorker();
}

void queueWork(const Glt& gl) {
    for (size_t i = 0; i < kQueued; ++i) gl.glClear(0);
}

TEST(GltLoad, OnlyTheValueEnableIsAccepted) {
    const Glt gl({.settings = "glt=Enable\n"});
    EXPECT_FALSE(gl.isPluginLoaded("glt"));
    EXPECT_TRUE(gl.hasLogged("D/libTAVI: glt warning: unhooked function: glCropTextureQVX"));
}

TEST(GltLoad, FailsWithoutASlot) {
    const PluginA greedy;
    greedy.plugin().init = [] {
        while (PluginA::self->register_tls() != TAVI::kNoSlot) continue;
        return TAVI::kAccept;
    };
    const Glt gl({.plugins = {PluginA::kName}});
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: plugin: glt fail."));
}

class GltLifecycle : public testing::TestWithParam<bool> {
protected:
    test::Setup setup() const { return {.borrowed_word = GetParam()}; }
};

// Destructors run in key order, and a key that is freed between the host's start and the plugin's
// lets the plugin's come first.
TEST_P(GltLifecycle, ThreadExitRunsTheQueueAndReleasesBothThreads) {
    for (const bool plugin_key_first : {false, true}) {
        static pthread_key_t gap = 0;
        pthread_key_create(&gap, nullptr);
        const PluginA earlier;
        if (plugin_key_first) earlier.plugin().init = [] { return pthread_key_delete(gap); };
        const Glt gl({.plugins = {PluginA::kName}, .borrowed_word = GetParam()});
        ASSERT_EQ(gl.hasLogged("D/libTAVI: glt thread key: " + std::to_string(gap)),
                  plugin_key_first);

        EGLContext context = EGL_NO_CONTEXT;
        onAnotherThread([&] {
            context = gl.useThreadedContext();
            gl.eglDestroyContext(gl.display, context);
            queueWork(gl);
        });
        EXPECT_EQ(fake::calls("glClear").size(), kQueued);
        EXPECT_EQ(fake::liveContexts(), 0);

        onAnotherThread([&] { context = gl.useNewContext(); });
        EXPECT_EQ(fake::threadOf(context), 0);
        gl.eglDestroyContext(gl.display, context);
        EXPECT_EQ(fake::liveContexts(), 0);
        EXPECT_TRUE(workersAreGone());
    }
}

TEST_P(GltLifecycle, AnApplicationsKeyDestructorStillHasTheContext) {
    const Glt gl(setup());
    pthread_key_t key = 0;
    pthread_key_create(&key, [](void* layer) {
        const auto* late = static_cast<const Glt*>(layer);
        late->eglDestroySurface(late->display, late->surface);
    });
    EGLContext context = EGL_NO_CONTEXT;
    onAnotherThread([&] {
        context = gl.useThreadedContext();
        pthread_setspecific(key, &gl);
    });
    EXPECT_EQ(fake::lastCall("eglDestroySurface").context, context);
    pthread_key_delete(key);
}

TEST_P(GltLifecycle, ExitStopsEveryWorkerAndLaterCallsStillWork) {
    inChildProcess([&] {
        static const Glt* gl = new Glt(setup());
        static std::latch queued(1);
        static std::latch exiting(1);
        static EGLContext contexts[2];
        static std::thread* other = nullptr;

        // Stands for the driver's exit handler, and for an application's that joins its threads.
        std::atexit([] {
            EXPECT_TRUE(workersAreGone());
            EXPECT_EQ(fake::calls("glClear").size(), 2 * kQueued);
            gl->glClear(1);
            EXPECT_EQ(fake::lastCall("glClear").context, contexts[0]);
            exiting.count_down();
            other->join();
            if (HasFailure()) _exit(1);
        });
        contexts[0] = gl->useThreadedContext();
        other = new std::thread([] {
            contexts[1] = gl->useThreadedContext();
            queueWork(*gl);
            queued.count_down();
            exiting.wait();
            gl->glClear(2);
            EXPECT_EQ(fake::lastCall("glClear").context, contexts[1]);
            gl->swap(3);
            gl->frameOfQueries();
            EXPECT_EQ(gl->eglGetCurrentContext(), contexts[1]);
        });
        queued.wait();
        // Stands for one that the driver registers late. This thread's queue is empty by then.
        std::atexit([] { EXPECT_EQ(fake::threadOf(contexts[0]), gettid()); });
        queueWork(*gl);
    });
}

// With a driver that files an exit handler for each context, after the plugin has made its first
// worker: the other thread's worker has work left when exit() begins.
TEST_P(GltLifecycle, NoWorkerIsInsideTheDriverWhenItsExitHandlersRun) {
    inChildProcess([&] {
        static const Glt* gl = new Glt(setup());
        failIfCalledDuringTheDriversExit();
        gl->useThreadedContext();
        static std::latch threaded(1);
        static std::latch stalled(1);
        // A thread that is still calling may run its own actions once its worker has ended.
        static std::latch posted(1);
        std::thread([] {
            gl->useThreadedContext();
            threaded.count_down();
            stalled.wait();
            gl->block();
            queueWork(*gl);
            posted.count_down();
            while (true) pause();
        }).detach();
        threaded.wait();
        static fake::Stall* stall = new fake::Stall(Glt::kBlocker);
        stalled.count_down();
        stall->waitUntilBlocked();
        posted.wait();
        // Runs first of all.
        std::atexit([] { stall->release(); });
        std::exit(0);
    });
}

TEST_P(GltLifecycle, UnloadRunsTheQueueAndEndsTheWorker) {
    Glt gl(setup());
    gl.useThreadedContext();
    gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
    queueWork(gl);
    gl.close();
    EXPECT_EQ(fake::calls("glClear").size(), kQueued);
    EXPECT_TRUE(workersAreGone());
}

TEST_P(GltLifecycle, AForkedChildDoesNotWaitForItsParentsWorker) {
    const Glt gl(setup());
    gl.useThreadedContext();
    inChildProcess([&] {
        gl.glIsEnabled(GL_BLEND);
        gl.eglGetError();
        EXPECT_TRUE(gl.isPluginLoaded("glt"));
        EXPECT_FALSE(gl.isThreaded());
    });
}

INSTANTIATE_TEST_SUITE_P(Glt, GltLifecycle, testing::Bool(), [](const auto& parameter) {
    return parameter.param ? "BorrowedWord" : "OwnWord";
});

}  // namespace
}  // namespace test
