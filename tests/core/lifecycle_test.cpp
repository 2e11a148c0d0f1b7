#include <gmock/gmock.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "core/host_services.h"
#include "tests/core/probe_plugin.h"
#include "tests/support/bits.h"
#include "tests/support/layer.h"

namespace {

using TAVI::platform::SharedLibrary;
using TAVI::platform::ThreadWord;
using TAVI::platform::threadWord;
using test::Device;
using test::Layer;
using test::PluginA;
using test::takeNotes;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Runs with the host's own thread word and with the borrowed one.
class Lifecycle : public testing::TestWithParam<bool> {
protected:
    test::Setup withPlugin() const { return {.plugins = {a.kName}, .borrowed_word = GetParam()}; }

    PluginA a;
};

INSTANTIATE_TEST_SUITE_P(, Lifecycle, testing::Bool(),
                         [](const auto& test) { return test.param ? "Borrowed" : "Own"; });

// Runs `body` on a new thread, and `last_words` from a key destructor that follows the host's.
void runThread(const std::function<void()>& body, std::function<void()> last_words) {
    pthread_key_t key;
    pthread_key_create(&key, [](void* words) { (*static_cast<std::function<void()>*>(words))(); });
    std::thread([&] {
        pthread_setspecific(key, &last_words);
        body();
    }).join();
    pthread_key_delete(key);
}

TEST_P(Lifecycle, AnExitingThreadReachesTheDriverAfterItsTeardown) {
    Layer layer(withPlugin());
    layer.device.clearLog();
    const auto last_words = [&] {
        EXPECT_THAT(takeNotes(layer.device), ElementsAre("a thread_init", "a thread_deinit"));
        EXPECT_EQ(threadWord(ThreadWord::driver), fake::ownWord());
        const auto* tomb = static_cast<void**>(threadWord(ThreadWord::dispatch));
        TAVI::api::glClear::cast(tomb[TAVI::api::glClear::index])(0);
        EXPECT_FALSE(fake::lastCall("glClear").from_gles1_library);
        if (!GetParam()) {
            layer.glClear(1);
            EXPECT_EQ(fake::lastCall("glClear").args[0], 1);
        }

        threadWord(ThreadWord::dispatch) = nullptr;  // as the loader may
        EXPECT_EQ(layer.eglGetError(), EGL_SUCCESS);
        EXPECT_TRUE(layer.eglSwapBuffers(layer.display, layer.surface));
        EXPECT_THAT(layer.device.log(), IsEmpty());

        layer.useNewContext(1);
        layer.glClear(0);
        EXPECT_TRUE(fake::lastCall("glClear").from_gles1_library);
        EXPECT_TRUE(layer.eglReleaseThread());
        EXPECT_EQ(layer.eglGetError(), EGL_SUCCESS);
    };
    runThread([&] { layer.useNewContext(3); }, last_words);
    EXPECT_THAT(takeNotes(layer.device), IsEmpty());
}

TEST_P(Lifecycle, APluginMayCallTheDriverAtThreadExit) {
    a.self->thread_deinit = [] {
        PluginA::self->get_ddk_hook()->function<TAVI::api::eglWaitGL>()();
    };
    Layer layer(withPlugin());
    std::thread([&] { layer.useNewContext(); }).join();
    EXPECT_EQ(fake::calls("eglWaitGL").size(), 1);
    EXPECT_THAT(fake::callsWithForeignWord(), IsEmpty());
}

// The key destructor made first runs first, and may change the driver's word.
TEST_P(Lifecycle, APluginFindsTheThreadsObjectAtThreadExit) {
    static TLSHeader foreign;
    pthread_key_t earlier;
    pthread_key_create(&earlier, [](void*) { threadWord(ThreadWord::driver) = &foreign; });
    a.self->thread_deinit = [] {
        const TLSHeader& header = TLSHeader::at(PluginA::self->tls_offset);
        test::note(header.self == &header ? "a sees its object" : "a sees a foreign word");
    };
    Layer layer(withPlugin());
    std::thread([&] {
        pthread_setspecific(earlier, &foreign);
        layer.useNewContext();
        layer.device.clearLog();
    }).join();
    pthread_key_delete(earlier);
    EXPECT_THAT(takeNotes(layer.device), ElementsAre("a sees its object"));
}

TEST_P(Lifecycle, APluginMayCallAnEntryPointAsTheLoadingThreadExitsUnused) {
    static SharedLibrary library;
    a.self->thread_deinit = [] { LAYER_EXPORT(library, eglDestroyContext)(nullptr, nullptr); };
    Layer layer(withPlugin());
    layer.close();
    std::thread([] {
        library = SharedLibrary::open(test::builtLibrary("libGLES_tavi.so"));
    }).join();
    EXPECT_EQ(fake::calls("eglDestroyContext").size(), 1);
    library.close();
}

// A name that the layer does not know goes down the calling thread's chain, to the driver. The
// layer stays as loaded as it was.
bool anUnknownNameReachesTheDriver() {
    const SharedLibrary layer = SharedLibrary::openIfLoaded(test::builtLibrary("libGLES_tavi.so"));
    return test::toBits(LAYER_EXPORT(layer, eglGetProcAddress)("eglUnknownTAVI")) == 0x1234;
}

void answerUnknownNames() {
    fake::on("eglGetProcAddress", [](fake::Call& call) {
        const bool unknown = call.arg<const char*>(0) == std::string_view("eglUnknownTAVI");
        return unknown ? 0x1234 : fake::behave(call);
    });
}

TEST_P(Lifecycle, APluginMayCallAnEntryPointFromItsInit) {
    a.self->init = [] {
        answerUnknownNames();
        const bool answered = anUnknownNameReachesTheDriver();
        fake::on("eglGetProcAddress", {});
        return answered ? TAVI::kAccept : TAVI::kRefuse;
    };
    test::inChildProcess([&] {
        const Layer layer(withPlugin());
        EXPECT_TRUE(layer.isPluginLoaded(a.kName.c_str()));
    });
}

// Their broadcasts run before the new object has the thread's chains.
TEST_P(Lifecycle, APluginMayCallAnEntryPointFromItsProcessAndThreadInit) {
    a.self->process_init = [] {
        return anUnknownNameReachesTheDriver() ? TAVI::kAccept : TAVI::kRefuse;
    };
    a.self->thread_init = a.self->process_init;
    test::Setup setup = withPlugin();
    setup.before_load = [](Device&) { answerUnknownNames(); };
    const Layer layer(setup);
    EXPECT_TRUE(layer.isPluginLoaded(a.kName.c_str()));
    std::thread([&] { EXPECT_TRUE(layer.isPluginLoaded(a.kName.c_str())); }).join();
    test::inChildProcess([&] {
        fake::clearCalls();
        EXPECT_TRUE(layer.isPluginLoaded(a.kName.c_str()));
        EXPECT_EQ(fake::calls("eglGetProcAddress").size(), 2u) << "process_init and thread_init";
    });
}

TEST_P(Lifecycle, UnloadingDeinitialisesPluginsBeforeAnythingCloses) {
    test::Setup setup = withPlugin();
    setup.before_load = [](Device& device) {
        device.install("/vendor/lib64/egl/libTAVI_data.so", "libblank_data.so");
        device.install("/vendor/lib64/egl/libGLESv2_fake.so", "libblank_b.so");
    };
    a.self->init = [] {
        const char* const* names;
        uint64_t count;
        return PluginA::self->get_default_app_list(1, &names, &count);
    };
    Layer layer(setup);
    a.letGo();
    layer.device.clearLog();

    const auto expectDeinitFirst = [&](const char* occasion) {
        const std::vector<std::string> notes = takeNotes(layer.device);
        ASSERT_THAT(
            notes, testing::UnorderedElementsAre("a deinit", "libblank_a.so closes",
                                                 "libblank_data.so closes", "libblank_b.so closes"))
            << occasion;
        EXPECT_EQ(notes.front(), "a deinit") << occasion;
    };
    test::inChildProcess([] {});
    expectDeinitFirst("exit()");
    layer.close();
    expectDeinitFirst("dlclose");
    EXPECT_FALSE(SharedLibrary::openIfLoaded("libGLES_tavi.so"));
}

TEST_P(Lifecycle, LateExitHandlersGoStraightToTheDriver) {
    test::inChildProcess([&] {
        static Layer* layer;
        std::atexit([] {
            const auto swap = [] { layer->eglSwapBuffers(layer->display, layer->surface); };
            swap();
            std::thread(swap).join();
            const bool sound = fake::calls("eglSwapBuffers").size() == 2 &&
                               fake::callsWithForeignWord().empty() &&
                               takeNotes(layer->device).back() == "a deinit";
            delete layer;
            if (!sound || !SharedLibrary::openIfLoaded("libGLES_tavi.so")) _exit(1);
        });
        layer = new Layer(withPlugin());
        layer->useNewContext();
    });
}

TEST_P(Lifecycle, AThreadMayOutliveTheLibrary) {
    std::latch called(1), unloaded(1);
    Layer layer(withPlugin());
    std::thread survivor([&] {
        layer.useNewContext();
        called.count_down();
        unloaded.wait();
        EXPECT_EQ(threadWord(ThreadWord::driver), fake::ownWord());
    });
    called.wait();
    layer.close();
    layer.device.clearLog();
    unloaded.count_down();
    survivor.join();
    EXPECT_THAT(layer.device.log(), IsEmpty());
}

TEST_P(Lifecycle, AThreadFromBeforeAForkMayExitDuringProcessInit) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer allows no thread in the child of a threaded process";
#endif
    static std::latch* in_process_init;
    static pthread_t forking_thread;
    a.self->process_init = [] {
        in_process_init->count_down();
        // Time for a thread_deinit to show, if nothing holds it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return TAVI::kRefuse;
    };
    Layer layer(withPlugin());
    a.letGo();
    std::thread([&] {
        layer.eglGetError();
        test::inChildProcess([&] {
            std::latch latch(1);
            in_process_init = &latch;
            forking_thread = pthread_self();
            layer.device.clearLog();
            std::thread([&] {
                layer.eglGetError();
                pthread_join(forking_thread, nullptr);
                _exit(takeNotes(layer.device) !=
                      std::vector<std::string>{"a deinit", "libblank_a.so closes"});
            }).detach();
            latch.wait();
            pthread_exit(nullptr);
        });
    }).join();
}

TEST(Fork, WaitsForAThreadThatHoldsTheHostsLock) {
#ifdef __SANITIZE_ADDRESS__
    // The other thread builds its chains while the process forks, and AddressSanitizer's allocator
    // is not held across a fork: one child in a few inherits the allocator's lock held.
    GTEST_SKIP() << "AddressSanitizer's allocator may be locked for good in the child";
#endif
    static std::latch in_thread_init(1);
    static std::atomic<bool> forking = false, left_thread_init = false;
    const PluginA a;
    a.self->thread_init = [] {
        if (gettid() == getpid()) return TAVI::kAccept;
        in_thread_init.count_down();
        forking.wait(false);
        left_thread_init = true;
        return TAVI::kAccept;
    };
    const Layer layer({.plugins = {a.kName}});
    // The handlers registered last run first, so this one runs before the host's.
    const auto announce = [] {
        forking = true;
        forking.notify_one();
    };
    pthread_atfork(announce, nullptr, nullptr);

    const std::jthread other([&] { layer.eglGetError(); });
    in_thread_init.wait();
    test::inChildProcess([&] {
        alarm(30);  // a lock that the child has inherited held is never released
        _exit(!left_thread_init || layer.eglGetError() != EGL_SUCCESS);
    });
}

TEST_P(Lifecycle, ASecondCopySharesTheThreadWord) {
    Layer first({.borrowed_word = GetParam()});
    unsetenv("TAVI_NO_KEY_PROBE");
    copy_file(test::builtLibrary("libGLES_tavi.so"), first.device.path("/copy.so"));
    const SharedLibrary second = SharedLibrary::open(first.device.path("/copy.so"));
    EXPECT_EQ(LAYER_EXPORT(second, TAVI_get_tls_tavi_offset)(),
              LAYER_EXPORT(first, TAVI_get_tls_tavi_offset)());

    EGLContext context = first.createContext();
    first.device.clearLog();
    std::thread([&] {
        EXPECT_TRUE(LAYER_EXPORT(second, eglMakeCurrent)(first.display, nullptr, nullptr, context));
        EXPECT_EQ(first.eglGetCurrentContext(), context);
    }).join();
    const std::vector<std::string> log = first.device.log();
    EXPECT_THAT(log, Contains(StartsWith("D/libTAVI: tavi new tls: ")).Times(1));
    EXPECT_THAT(log, Contains("D/libTAVI: applied 0 plugin for [layer_test].").Times(1));
}

}  // namespace
