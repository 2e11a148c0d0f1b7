/*
 * Drives the semaphore plugin through the functions that eglGetProcAddress hands out, against a
 * fake driver. A wait gives the driver a native fence, whose sync file the semaphore's own thread
 * releases later; a signal creates a plain fence, on which that thread waits in slices of CPU
 * time. FakeGpu decides when those fences complete, so a test can hold a semaphore at a chosen
 * point between the two. The fixture creates one semaphore before each test and checks afterwards
 * that no sync is left, while the tests of loading, unloading and engines build layers of their
 * own.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "tests/plugins/semaphore/fake_gpu.h"
#include "tests/plugins/semaphore/functions.h"
#include "tests/support/layer.h"

namespace {

using TAVI::platform::SharedLibrary;
using test::isReleased;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

constexpr char kPlugin[] = "libTAVI_semaphore";
constexpr EGLenum kType = EGL_SYNC_NATIVE_FENCE_ANDROID;
// poll() takes a negative timeout as no limit.
constexpr int kForever = -1;

// For /proc/self/fd the count includes the descriptor that the iteration itself holds open, so
// only the comparison of two counts means anything.
ptrdiff_t countEntries(const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

ptrdiff_t descriptorCount() {
    return countEntries("/proc/self/fd");
}

ptrdiff_t threadCount() {
    return countEntries("/proc/self/task");
}

// The kernel lists a thread for a moment after it has been joined.
bool threadCountFallsTo(ptrdiff_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadCount() > count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// First, because the timeline library stays in a process that has used it.
TEST(SemaphorePlugin, CreatesNothingWithoutTheTimelineLibrary) {
    const test::Layer layer({.plugins = {kPlugin}});
    const test::SemaphoreFunctions egl(layer.eglGetProcAddress);
    EXPECT_EQ(egl.create(layer.display, kType, nullptr), nullptr);
}

TEST(SemaphorePlugin, CreatesNothingOnADriverWithoutFenceSyncs) {
    // With the timeline library present, the omitted driver function is the one reason left for
    // creation to fail.
    const SharedLibrary timelines = SharedLibrary::open(test::builtLibrary("libvok.so"));
    for (const char* missing : {"eglGetCurrentDisplay", "eglCreateSyncKHR", "eglDestroySyncKHR",
                                "eglClientWaitSyncKHR", "eglWaitSyncKHR"}) {
        const test::Layer layer(
            {.plugins = {kPlugin}, .before_load = [&](test::Device&) { fake::omit(missing); }});
        const test::SemaphoreFunctions egl(layer.eglGetProcAddress);
        EXPECT_EQ(egl.create(layer.display, kType, nullptr), nullptr) << missing;
    }
}

TEST(SemaphorePlugin, PassesOtherNamesDownItsOneChain) {
    const test::Layer layer({.plugins = {kPlugin}});
    EXPECT_THAT(layer.device.log(), Contains("D/libTAVI: libTAVI_semaphore load 1 APIS."));
    fake::on("eglGetProcAddress", [](fake::Call&) { return 0x1234; });
    // Another case, a longer name and a shorter one, so only an exact match may be answered by the
    // plugin. The fake address shows that the driver was asked.
    for (const char* name : {"eglwaitsemaphoreqvx", "eglWaitSemaphoreQVX2", "eglWaitSemaphore"}) {
        EXPECT_EQ(test::toBits(layer.eglGetProcAddress(name)), 0x1234) << name;
    }
}

// Each thread gives up a CPU wait only at the end of a slice. Semaphores are stopped in the order
// of their handles; the first one's wait here ends only once the second has given up its own.
TEST(SemaphorePlugin, UnloadingAsksEveryTimelineToStopBeforeWaitingForOne) {
    const SharedLibrary timelines = SharedLibrary::open(test::builtLibrary("libvok.so"));
    test::Layer layer({.plugins = {kPlugin}});
    layer.useNewContext();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<fake::Bits> fences;  // the first semaphore's, then the second's
    std::set<fake::Bits> waited_on;
    bool second_gave_up = false;
    bool first_waited_for_it = false;
    fake::on("eglCreateSyncKHR", [&](fake::Call& call) {
        const std::lock_guard lock(mutex);
        // The handles are kept in order of creation, so the signals below make fences[0] the first
        // semaphore's and fences[1] the second's.
        return fences.emplace_back(fake::behave(call));
    });
    fake::on("eglDestroySyncKHR", [&](fake::Call& call) {
        const std::lock_guard lock(mutex);
        // A thread destroys its fence once it has given up waiting, so this call marks the second
        // one as stopped.
        second_gave_up |= call.args[1] == fences.at(1);
        changed.notify_all();
        return fake::behave(call);
    });
    fake::on("eglClientWaitSyncKHR", [&](fake::Call& call) {
        const std::chrono::nanoseconds slice(call.arg<int64_t>(3));
        std::unique_lock lock(mutex);
        waited_on.insert(call.args[1]);
        changed.notify_all();
        // This wait ignores its slice. If unloading joined the first thread before asking the
        // second to stop, the second would go on starting new slices, its fence would stay, and
        // this wait would run out after 10 seconds with false.
        if (call.args[1] == fences.at(0)) {
            first_waited_for_it =
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return second_gave_up; });
        } else {
            changed.wait_for(lock, slice, [&] { return second_gave_up; });
        }
        return EGL_TIMEOUT_EXPIRED_KHR;
    });

    const test::SemaphoreFunctions egl(layer.eglGetProcAddress);
    void* const one = egl.create(layer.display, kType, nullptr);
    void* const other = egl.create(layer.display, kType, nullptr);
    // The order of handles decides which semaphore is stopped first, and creation order need not
    // agree with it.
    void* const first = std::min(one, other);
    void* const second = std::max(one, other);
    EXPECT_TRUE(egl.signal(layer.display, first, 0));
    EXPECT_TRUE(egl.signal(layer.display, second, 0));
    {
        std::unique_lock lock(mutex);
        // Both threads must be inside a CPU wait before the layer closes, or one could stop
        // without having had a wait to give up.
        changed.wait(lock, [&] { return waited_on.size() == 2; });
    }
    // Closed by hand while the mutex, the condition and the lists that the handlers use still
    // exist, and before the result is read.
    layer.close();
    EXPECT_TRUE(first_waited_for_it);
}

// An engine answers a native fence at once and makes it later, after the work queued before. The
// sync file is the answer's to close when the driver then refuses the fence.
TEST(SemaphoreUnderAnEngine, ASyncFileOfAFenceThatTheDriverRefusesLaterIsClosed) {
    const SharedLibrary timelines = SharedLibrary::open(test::builtLibrary("libvok.so"));
    for (const char* engine : {"glt", "libTAVI_glt20"}) {
        const test::Layer layer({.plugins = {kPlugin, engine}});
        const test::FakeGpu gpu;
        const test::SemaphoreFunctions egl(layer.eglGetProcAddress);
        layer.useNewContext();
        for (int swap = 0; swap < 27; ++swap) layer.eglSwapBuffers(layer.display, layer.surface);
        void* semaphore = egl.create(layer.display, kType, nullptr);
        ASSERT_NE(semaphore, nullptr);

        // Taken after creation, so that the semaphore's own descriptors are in both counts.
        const ptrdiff_t descriptors = descriptorCount();
        fake::fail("eglCreateSyncKHR", EGL_BAD_ALLOC);
        egl.wait(layer.display, semaphore, 0);
        // Drains the engine's queue, so the refused creation has happened before the descriptors
        // are counted. The wait's own answer proves nothing here, since it may come earlier.
        layer.eglWaitGL();
        EXPECT_EQ(descriptorCount(), descriptors) << engine;
        EXPECT_TRUE(egl.destroy(layer.display, semaphore));
    }
}

// A semaphore and a current context. The driver's thread word is borrowed, so the layer's fixture
// fails any test in which a call reaches the driver through the wrong table.
class Semaphore : public testing::Test {
protected:
    explicit Semaphore(bool borrowed_word = true)
        : layer({.plugins = {kPlugin}, .borrowed_word = borrowed_word}) {
        layer.useNewContext();
    }

    // A fatal failure here keeps the test body from running with a null semaphore.
    void SetUp() override { ASSERT_NE(semaphore = create(), nullptr); }

    // The result of destroy() is ignored because some tests have destroyed the semaphore already,
    // and a second attempt is merely refused.
    void TearDown() override {
        destroy();
        EXPECT_EQ(fake::liveSyncs(), 0);
    }

    void* create() const { return egl.create(layer.display, kType, nullptr); }
    bool destroy() const { return egl.destroy(layer.display, semaphore); }
    bool signal() const { return egl.signal(layer.display, semaphore, 0); }
    bool wait() const { return egl.wait(layer.display, semaphore, 0); }

    // A failed query is reported as a test failure and gives 0, which is also a valid status.
    EGLint attribute(EGLint name) const {
        EGLint value = 0;
        EXPECT_TRUE(egl.getAttrib(layer.display, semaphore, name, &value));
        return value;
    }

    void expectError(const std::string& text) const {
        EXPECT_THAT(layer.device.log(), Contains(StartsWith("E/libTAVI_semaphore: " + text)));
    }

    // Gives the body a thread with a context of its own. The body is copied into the thread, but
    // what it captures by reference must outlive the returned jthread, which joins when destroyed.
    std::jthread withNewContext(std::function<void()> body) const {
        return std::jthread([this, body] {
            layer.useNewContext();
            body();
        });
    }

    // The order of these members matters: the library must be open before the layer loads the
    // plugin, and the layer must exist before its functions are looked up. Destruction runs the
    // other way, so the library outlasts the layer.
    const SharedLibrary timelines = SharedLibrary::open(test::builtLibrary("libvok.so"));
    test::Layer layer;
    test::FakeGpu gpu;
    const test::SemaphoreFunctions egl{layer.eglGetProcAddress};
    void* semaphore = nullptr;
};

class SemaphoreWithOwnWord : public Semaphore {
protected:
    SemaphoreWithOwnWord() : Semaphore(false) {}
};

TEST_F(Semaphore, HasOneTypeAndTwoAttributes) {
    EXPECT_EQ(egl.create(layer.display, EGL_SYNC_FENCE_KHR, nullptr), nullptr);
    EXPECT_EQ(attribute(EGL_SYNC_TYPE_KHR), kType);
    EXPECT_EQ(attribute(EGL_SYNC_STATUS_KHR), 0);

    // The 7 is there to show that a refused query leaves the caller's value alone.
    EGLint value = 7;
    EXPECT_FALSE(egl.getAttrib(layer.display, semaphore, EGL_SYNC_CONDITION_KHR, &value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(egl.getAttrib(layer.display, semaphore, EGL_SYNC_TYPE_KHR, nullptr));
}

TEST_F(Semaphore, RefusesNullForeignAndDestroyedHandles) {
    EXPECT_TRUE(destroy());
    fake::clearCalls();
    EGLint value = 0;
    // Null, a value that no creation returned, and the handle just destroyed. None may reach the
    // driver, hence the cleared call list.
    for (void* handle : {static_cast<void*>(nullptr), test::fromBits<void*>(8), semaphore}) {
        EXPECT_FALSE(egl.signal(layer.display, handle, 0));
        EXPECT_FALSE(egl.wait(layer.display, handle, 0));
        EXPECT_FALSE(egl.getAttrib(layer.display, handle, EGL_SYNC_TYPE_KHR, &value));
        EXPECT_FALSE(egl.destroy(layer.display, handle));
    }
    EXPECT_THAT(fake::calls(), IsEmpty());
}

TEST_F(Semaphore, EachWaitIsReleasedByItsOwnSignalThoughItComesFirst) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(wait());
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(signal());
    // The status is signals less waits: 2 - 3 = -1.
    EXPECT_EQ(attribute(EGL_SYNC_STATUS_KHR), -1);
    EXPECT_EQ(fake::calls("eglWaitSyncKHR").size(), 3);

    // A slice of the CPU wait that runs out is no completion.
    fake::waitForCalls("eglClientWaitSyncKHR", 2);
    // Completing one fence releases one file, in order. After the first turn file 0 is released,
    // and the second turn begins by checking that file 1 is not.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(isReleased(gpu.syncFile(i)));
        gpu.completeFences(1);
        EXPECT_TRUE(isReleased(gpu.syncFile(i), kForever));
    }
    // The third wait has no signal to release it.
    EXPECT_FALSE(isReleased(gpu.syncFile(2)));

    const fake::Call cpu_wait = fake::lastCall("eglClientWaitSyncKHR");
    EXPECT_EQ(cpu_wait.thread_name, "TAVITimeline");
    // The waits came first, so the newest sync is the fence of the second signal, and the timeline
    // has moved on to it.
    EXPECT_EQ(cpu_wait.args[1], fake::lastCall("eglCreateSyncKHR").result);
    EXPECT_EQ(cpu_wait.args[2], 0) << "nothing flushes";
    EXPECT_THAT(fake::calls("glFlush"), IsEmpty());
}

TEST_F(Semaphore, AWaitAfterItsSignalHasCompletedNeedsNoSync) {
    // Allowed in advance, so both signals complete as soon as the thread waits for them.
    gpu.completeFences(2);
    signal();
    signal();
    fake::waitForCalls("eglDestroySyncKHR", 2);  // so the timeline has passed the first
    EXPECT_TRUE(wait());
    // Both belong to the signals. The wait is the semaphore's first, and the timeline is already
    // past 1, so it creates nothing.
    EXPECT_EQ(fake::calls("eglCreateSyncKHR").size(), 2);
}

TEST_F(SemaphoreWithOwnWord, NoWaitOfManyThreadsOvertakesTheSignals) {
    constexpr size_t kPairs = 4;
    constexpr size_t kRounds = 50;
    // Makes wait() return only after its sync file is released, so that returning can be counted
    // as a release.
    gpu.waitByBlocking();
    std::atomic<size_t> released = 0;
    std::vector<std::jthread> threads;
    for (size_t pair = 0; pair < kPairs; ++pair) {
        threads.push_back(withNewContext([&] {
            for (size_t round = 0; round < kRounds; ++round) {
                EXPECT_TRUE(wait());
                // Counted first and compared second. The number of completed fences only grows, so
                // reading it late cannot make a proper release fail.
                const size_t number = ++released;
                EXPECT_LE(number, gpu.completedFences());
            }
        }));
        threads.push_back(withNewContext([&] {
            for (size_t round = 0; round < kRounds; ++round) EXPECT_TRUE(signal());
        }));
    }
    // One fence at a time, so that a wait released too early has nothing to hide behind.
    for (size_t fence = 1; fence <= kPairs * kRounds; ++fence) {
        // While the allowance stands at 3, completedFences() cannot pass 3, so a fourth release in
        // that time fails the comparison.
        gpu.completeFences(1);
        while (released < fence) std::this_thread::yield();
    }
    // Joins all eight threads. By then 4 * 50 = 200 signals have met 200 waits, so the status is
    // 0.
    threads.clear();
    EXPECT_EQ(attribute(EGL_SYNC_STATUS_KHR), 0);
}

TEST_F(Semaphore, EachSyncStaysWithTheDisplayThatWasCurrent) {
    constexpr fake::Bits kOtherDisplay = 0x07E5;
    // The current display now differs from the one that the calls below pass, so the driver's
    // arguments tell which of them was used.
    fake::on("eglGetCurrentDisplay", [](fake::Call&) { return kOtherDisplay; });
    fake::clearCalls();
    wait();
    // One wait and three signals with one completion leave two fences pending, so destroy() has to
    // clean up fences that never completed as well.
    for (int i = 0; i < 3; ++i) signal();
    gpu.completeFences(1);
    isReleased(gpu.syncFile(0), kForever);
    destroy();
    for (const fake::Call& call : fake::calls()) {
        // Calls without arguments, such as eglGetCurrentDisplay, carry no display to compare.
        if (call.args.empty()) continue;
        EXPECT_EQ(call.args[0], kOtherDisplay) << call.name;
    }

    semaphore = create();
    // A signal that is given no display passes none to the driver, although another is current.
    egl.signal(EGL_NO_DISPLAY, semaphore, 0);
    EXPECT_EQ(fake::lastCall("eglCreateSyncKHR").arg<EGLDisplay>(0), EGL_NO_DISPLAY);
}

TEST_F(Semaphore, CallsThatTheDriverRefusesFailAndAreCounted) {
    fake::fail("eglWaitSyncKHR", EGL_BAD_PARAMETER);
    EXPECT_FALSE(egl.wait(layer.display, semaphore, 5));
    EXPECT_EQ(fake::lastCall("eglWaitSyncKHR").arg<EGLint>(2), 5);

    // The first wait's sync file is still held by the fake GPU, so it is part of both counts.
    const ptrdiff_t descriptors = descriptorCount();
    fake::fail("eglCreateSyncKHR", EGL_BAD_ALLOC);
    EXPECT_FALSE(wait());
    EXPECT_EQ(descriptorCount(), descriptors);
    expectError("EGLSemaphoreQVX-Wait: error creating EGL fence");
    // Writing the log must not consume the EGL error, which the application still has to be able
    // to read.
    EXPECT_EQ(layer.eglGetError(), EGL_BAD_ALLOC) << "the log took the application's error";
    EXPECT_FALSE(signal());
    expectError("EGLSemaphoreQVX-Signal: error creating EGL fence");
    EXPECT_EQ(layer.eglGetError(), EGL_BAD_ALLOC) << "the log took the application's error";
    // Failed calls count too: one signal less two waits is -1.
    EXPECT_EQ(attribute(EGL_SYNC_STATUS_KHR), -1);
    // File 0 belongs to the first wait, whose fence was created before the driver refused to wait
    // on it. The failed signal does not release it.
    EXPECT_FALSE(isReleased(gpu.syncFile(0)));
}

TEST_F(Semaphore, AWaitWithoutASyncFileFails) {
    rlimit usual = {};
    getrlimit(RLIMIT_NOFILE, &usual);
    // One descriptor is left, for the log; a fence takes two.
    rlimit tight = usual;
    // open() returns the lowest free descriptor, and the temporary closes it again at the end of
    // the statement. If that was 20, the limit becomes 21 and 20 is the only number left to use.
    tight.rlim_cur = TAVI::platform::UniqueFd(open("/", O_RDONLY)).get() + 1;
    setrlimit(RLIMIT_NOFILE, &tight);
    const bool waited = wait();
    // Restored before the checks, which may need descriptors themselves.
    setrlimit(RLIMIT_NOFILE, &usual);

    EXPECT_FALSE(waited);
    expectError("TAVITimelineExt: createFence error -1, " + std::to_string(EMFILE));
}

TEST_F(Semaphore, AFailedCpuWaitStillReleasesItsWait) {
    fake::fail("eglClientWaitSyncKHR", EGL_BAD_DISPLAY);
    wait();
    signal();
    // An error counts as the end of the fence. Otherwise the waiting side would hang on a fence
    // that can no longer be observed.
    EXPECT_TRUE(isReleased(gpu.syncFile(0), kForever));
    expectError("TimelineExt: error waiting for fence: 0x3008");
}

TEST_F(Semaphore, CreationFailsWithoutAThread) {
    pthread_attr_t usual;
    pthread_attr_t impossible;
    pthread_getattr_default_np(&usual);
    pthread_attr_init(&impossible);
    // No address space can hold a stack of 2^60 bytes, so starting a thread with these attributes
    // fails.
    pthread_attr_setstacksize(&impossible, size_t{1} << 60);
    const ptrdiff_t descriptors = descriptorCount();

    // The default applies to the whole process, so it is changed for this one creation only.
    pthread_setattr_default_np(&impossible);
    EXPECT_EQ(create(), nullptr);
    pthread_setattr_default_np(&usual);
    EXPECT_EQ(descriptorCount(), descriptors);
}

TEST_F(Semaphore, DestructionDropsUnflushedFencesAndReleasesABlockedWait) {
    gpu.waitByBlocking();
    const std::jthread waiter = withNewContext([&] { EXPECT_TRUE(wait()); });
    // The waiter's native fence exists from here on, so its wait comes before the signals below.
    fake::waitForCalls("eglCreateSyncKHR");
    // No fence is ever allowed to complete in this test, so destroy() alone can release the
    // waiter. If it did not, joining the waiter would hang.
    for (int i = 0; i < 3; ++i) signal();
    fake::waitForCalls("eglClientWaitSyncKHR");

    // On a thread that has made no EGL call, where an adapter would find no object.
    std::jthread([&] { EXPECT_TRUE(destroy()); }).join();
    EXPECT_THAT(layer.device.log(), Not(Contains(HasSubstr("timeout waiting for fence"))));
}

TEST_F(Semaphore, MayBeDestroyedWhileOtherThreadsUseIt) {
    // Each user runs until a signal is refused, which happens once the semaphore has been
    // destroyed.
    const auto use = [&] {
        while (signal()) continue;
    };
    const std::jthread users[] = {withNewContext(use), withNewContext(use)};
    fake::waitForCalls("eglCreateSyncKHR", 20);
    // Some fences complete and others stay pending while destroy() runs, so it meets the timeline
    // in the middle of its work.
    gpu.completeFences(10);
    EXPECT_TRUE(destroy());
}

TEST_F(Semaphore, CreatingAndDestroyingLeaksNothing) {
    fake::on("eglClientWaitSyncKHR", {});
    const ptrdiff_t threads = threadCount();
    const ptrdiff_t descriptors = descriptorCount();
    // The two remainders give six mixtures of no or one wait with none to two signals, and 300
    // rounds run each of them 50 times.
    for (int round = 0; round < 300; ++round) {
        void* other = create();
        if (round % 2 != 0) egl.wait(layer.display, other, 0);
        for (int i = 0; i < round % 3; ++i) egl.signal(layer.display, other, 0);
        ASSERT_TRUE(egl.destroy(layer.display, other));
    }
    // The fake GPU keeps the file of each wait, 150 in all, and these would otherwise count as
    // leaks.
    gpu.dropSyncFiles();
    EXPECT_EQ(descriptorCount(), descriptors);
    EXPECT_TRUE(threadCountFallsTo(threads));
}

TEST_F(Semaphore, AForkedChildNeitherUsesNorWaitsForIt) {
    wait();
    signal();
    gpu.completeFences(1);
    isReleased(gpu.syncFile(0), kForever);  // the thread is past its start, and idle
    // A fork copies only the calling thread. The child has the semaphore but not its thread, so a
    // destroy() that tried to join it would never return.
    test::inChildProcess([&] {
        EXPECT_FALSE(signal());
        EXPECT_FALSE(destroy());
    });
    // What the child did must leave the parent's semaphore working.
    EXPECT_TRUE(signal());
}

// Leaves a semaphore's thread in the driver, in a child process.
class AbandonedSemaphore : public Semaphore {
protected:
    // Creates nothing in the parent, because a thread started there would not exist in the child.
    // In the parent TearDown() then passes a null handle, which is refused.
    void SetUp() override {}

    // Returns with the thread inside a CPU wait on a fence that nobody completes. A failed
    // assertion only leaves this function, so the exit check asks HasFailure() as well.
    void abandon() {
        semaphore = create();
        ASSERT_TRUE(signal());
        fake::waitForCalls("eglClientWaitSyncKHR");
    }

    // The thread destroys its fence as it ends.
    [[noreturn]] static void exitWithSuccessIfStopped() {
        // The status is 0 only without failures and without live syncs. _exit() ends the child at
        // once, so no later handler or destructor can change the outcome.
        _exit(HasFailure() || fake::liveSyncs() != 0);
    }
};

TEST_F(AbandonedSemaphore, StopsBeforeTheDriversExitHandlers) {
    test::inChildProcess([&] {
        // Exit handlers run in the reverse order of registration. Registered before the semaphore
        // is created, this one runs after any that the creation registers.
        std::atexit(exitWithSuccessIfStopped);
        abandon();
    });
}

TEST_F(AbandonedSemaphore, StopsBeforeTheLibraryIsUnloaded) {
    test::inChildProcess([&] {
        abandon();
        // The check follows at once, so the thread must have ended and destroyed its fence by the
        // time that close() returns.
        layer.close();
        exitWithSuccessIfStopped();
    });
}

}  // namespace
