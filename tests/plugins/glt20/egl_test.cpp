// Contexts, EGL errors and syncs.

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "tests/plugins/glt20/engine.h"
#include "tests/support/egl_debug_listener.h"

namespace glt20_test {
namespace {

// Runs a function of the driver as if the engine had not been there.
template <class Result>
Result behindTheEngine(std::string_view name, std::vector<test::Bits> args) {
    // The call goes straight to the fake's own behaviour with this thread as the caller, so the
    // engine does not learn of it and handlers set by a test do not apply.
    fake::Call call = {name, false, std::move(args), 0, gettid(), "", nullptr, {}};
    return test::fromBits<Result>(fake::behave(call));
}

// Another thread has a context current behind the engine's back, from construction to destruction.
class HeldElsewhere {
public:
    // The constructor returns only when the other thread has the context, so a test can count on
    // the conflict from the next line on.
    explicit HeldElsewhere(EGLContext aContext)
        : mThread([this, aContext] {
              behindTheEngine<EGLBoolean>("eglMakeCurrent", {0, 0, 0, test::toBits(aContext)});
              mTaken.set_value();
              mDone.get_future().wait();
              behindTheEngine<EGLBoolean>("eglMakeCurrent", {0, 0, 0, 0});
          }) {
        mTaken.get_future().wait();
    }
    ~HeldElsewhere() {
        // The thread lets go of the context before it ends, so after the join the context is free
        // again.
        mDone.set_value();
        mThread.join();
    }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

private:
    std::promise<void> mTaken;
    std::promise<void> mDone;
    // The thread is declared last because it starts in the initializer list and uses both promises
    // at once; they have to be constructed before it.
    std::thread mThread;
};

TEST(Glt20Contexts, TheBackEndHasTheApplicationsContextAndThisThreadASecond) {
    const Engine gl;
    // Creating a shader is a call that the engine makes on this thread, so it shows which context
    // is current here: the second one, while the back end replays in the application's.
    gl.glCreateShader(GL_VERTEX_SHADER);
    gl.glFinish();
    EXPECT_EQ(fake::lastCall("glFinish").context, gl.context);
    EXPECT_EQ(fake::threadOf(fake::lastCall("glCreateShader").context), gettid());
    EXPECT_EQ(gl.eglGetCurrentContext(), gl.context);
    EXPECT_EQ(gl.eglGetCurrentSurface(EGL_READ), gl.surface);

    EXPECT_TRUE(gl.eglReleaseThread());
    // Both threads had a context current, so both have to release what EGL keeps for them.
    // Destroying the application's context then takes the engine's second one with it, which
    // leaves none alive.
    EXPECT_EQ(threadsOf("eglReleaseThread"), "ba");
    EXPECT_EQ(gl.eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(gl.eglGetCurrentDisplay(), EGL_NO_DISPLAY);
    EXPECT_TRUE(gl.eglDestroyContext(gl.display, gl.context));
    EXPECT_EQ(fake::liveContexts(), 0U);
}

// From a registered context, split over two threads, and from one of this thread alone. The
// engine's second context is one that is not registered and is current on another thread.
TEST(Glt20Contexts, AFailedMakeCurrentKeepsThePreviousBinding) {
    const Engine gl;
    gl.glCreateShader(GL_VERTEX_SHADER);
    const EGLContext elsewhere = fake::lastCall("glCreateShader").context;
    for (const bool split : {true, false}) {
        SCOPED_TRACE(split ? "split" : "alone");
        std::thread([&] {
            // A context made through the engine is split between the back end and this thread. One
            // made behind its back is unknown to it, and is made current below on this thread
            // alone.
            EGLContext own = split ? gl.useNewContext(3)
                                   : behindTheEngine<EGLContext>("eglCreateContext", {0, 0, 0, 0});
            if (!split) {
                ASSERT_TRUE(gl.makeCurrent(own));
            }
            // The first two contexts are current on other threads, that of the back end and that
            // of the test. The address of a local variable stands for a handle that was never a
            // context.
            const std::pair<EGLContext, EGLint> cases[] = {
                {gl.context, EGL_BAD_ACCESS}, {elsewhere, EGL_BAD_ACCESS}, {&own, EGL_BAD_CONTEXT}};
            for (const auto& [context, error] : cases) {
                EXPECT_FALSE(gl.makeCurrent(context));
                EXPECT_EQ(gl.eglGetError(), error);
                // The error is handed out once, and reading it must not disturb the binding: the
                // next calls must still find the old context, both in the engine's answer and in
                // the driver.
                EXPECT_EQ(gl.eglGetError(), EGL_SUCCESS);
                EXPECT_EQ(gl.eglGetCurrentContext(), own);
                gl.glFinish();
                EXPECT_EQ(fake::lastCall("glFinish").context, own);
            }
            // This failure is left unread on purpose. The query that succeeds after it has to
            // replace its error, as EGL reports on the latest call.
            gl.makeCurrent(gl.context);
            gl.eglQueryString(gl.display, EGL_VENDOR);
            EXPECT_EQ(gl.eglGetError(), EGL_SUCCESS);
        }).join();
    }
}

// The back end has taken the context by then, and gives it up again.
TEST(Glt20Contexts, WhenThisThreadCannotTakeTheSecondContextTheBackEndKeepsItsOwn) {
    const Engine gl;
    gl.glCreateShader(GL_VERTEX_SHADER);
    const EGLContext second = fake::lastCall("glCreateShader").context;
    // Switching to another context frees the first one and its second, so that the helper below
    // can take the second. The back end can then have the first, but this thread cannot complete
    // the pair.
    const EGLContext other = gl.useNewContext(3);

    const HeldElsewhere held(second);
    EXPECT_FALSE(gl.makeCurrent(gl.context));
    EXPECT_EQ(gl.eglGetError(), EGL_BAD_ACCESS);
    // No thread has the context any more: the back end took it and had to give it up, or the next
    // commands would run in the wrong one.
    EXPECT_EQ(fake::threadOf(gl.context), 0);
    gl.glFinish();
    EXPECT_EQ(fake::lastCall("glFinish").context, other);
}

// This thread takes the second context while the back end binds, and gives it up again.
TEST(Glt20Contexts, WhenTheBackEndCannotTakeTheContextThisThreadKeepsItsSecondContext) {
    const Engine gl;
    const auto here = [&] {
        gl.glCreateShader(GL_VERTEX_SHADER);
        return fake::lastCall("glCreateShader").context;
    };
    const EGLContext second = here();
    // This one is created but not made current, so another thread can take it before the switch is
    // tried.
    const EGLContext other = gl.createContext(3);

    const HeldElsewhere held(other);
    // This is recorded before the failed switch and has to be replayed in the context that was
    // current then, as does the finish after it.
    gl.glClear(0);
    EXPECT_FALSE(gl.makeCurrent(other));
    EXPECT_EQ(gl.eglGetError(), EGL_BAD_ACCESS);
    EXPECT_EQ(gl.eglGetCurrentContext(), gl.context);
    EXPECT_EQ(here(), second);
    gl.glFinish();
    EXPECT_EQ(fake::lastCall("glClear").context, gl.context);
    EXPECT_EQ(fake::lastCall("glFinish").context, gl.context);
}

TEST(Glt20Contexts, OneThatCannotBeSplitRunsOnTheApplicationThreadAlone) {
    const Engine gl;
    // A context is expected to run alone when its commands reach the driver on this thread and in
    // that context, with the back end holding none. Going back to the split context at the end
    // must free it again, so the helper can be used for one context after another.
    const auto expectAlone = [&](EGLContext context, bool gles1) {
        ASSERT_TRUE(gl.makeCurrent(context));
        EXPECT_EQ(fake::threadOf(gl.context), 0);
        gl.glClear(0);
        EXPECT_EQ(fake::lastCall("glClear").thread, gettid());
        EXPECT_EQ(fake::lastCall("glClear").context, context);
        EXPECT_EQ(fake::lastCall("glClear").from_gles1_library, gles1);
        ASSERT_TRUE(gl.makeCurrent(gl.context));
        EXPECT_EQ(fake::threadOf(context), 0);
    };
    // Without attributes EGL makes a context of version 1, so its commands have to go to the GLES
    // 1 library.
    expectAlone(behindTheEngine<EGLContext>("eglCreateContext", {0, 0, 0, 0}), true);

    for (const EGLint version : {1, 3}) {
        EGLContext context = gl.createContext(version);
        // The failure is set after the application's context exists, so it hits the engine's
        // attempt to make a second one. It is removed at the end of the loop, since the next round
        // has to create a context of its own.
        fake::fail("eglCreateContext", EGL_BAD_ALLOC);
        expectAlone(context, version == 1);
        fake::on("eglCreateContext", {});
    }
}

TEST(Glt20Contexts, TerminateDropsTheDisplaysEntries) {
    const Engine gl;
    gl.swap();
    // The swap may leave a fence behind, which has to be gone once no context is current.
    gl.makeCurrent(EGL_NO_CONTEXT);
    EXPECT_EQ(fake::liveSyncs(), 0U);
    gl.eglTerminate(gl.display);
    EXPECT_EQ(fake::liveContexts(), 1U);

    fake::clearCalls();
    // After a terminate the driver may hand out the same handle again. An entry left from the old
    // context would be found under it, and replacing that entry would show as a destruction of a
    // context that no longer exists.
    fake::on("eglCreateContext", [&](fake::Call&) { return test::toBits(gl.context); });
    gl.createContext();
    EXPECT_THAT(fake::calls("eglDestroyContext"), IsEmpty());
}

TEST(Glt20Contexts, TheBoundApiHoldsOnABackEndStartedLater) {
    // With the bare layer no context is current yet, so there is no back end when the API is
    // bound.
    const test::Layer gl(engineSetup());
    EGLContext context = gl.createContext();
    gl.eglBindAPI(EGL_OPENVG_API);
    gl.makeCurrent(context);
    // EGL keeps the bound API for each thread. The engine therefore has to repeat the call on the
    // back end when the first make-current starts it.
    EXPECT_EQ(threadsOf("eglBindAPI"), "ab");
}

TEST(Glt20Egl, OnlyConformanceModeWaitsForTheResultsOfQueuedCalls) {
    for (const bool conformance : {false, true}) {
        const Engine gl(3, engineSetup(conformance));
        fake::fail("eglSwapBuffers", EGL_BAD_SURFACE);
        fake::fail("eglSwapInterval", EGL_BAD_MATCH);
        fake::fail("eglCreateWindowSurface", EGL_BAD_CONFIG);
        // A queued swap answers success before the driver has seen it, and its failure does not
        // show in the error either. In conformance mode the same call waits and returns the
        // driver's refusal. The swap interval and the surface are awaited in both modes.
        EXPECT_EQ(gl.eglSwapBuffersWithDamageKHR(gl.display, gl.surface, nullptr, 0), !conformance);
        EXPECT_EQ(gl.eglGetError(), conformance ? EGL_BAD_SURFACE : EGL_SUCCESS);
        EXPECT_FALSE(gl.eglSwapInterval(gl.display, 1));
        EXPECT_EQ(gl.eglGetError(), EGL_BAD_MATCH);
        gl.eglCreateWindowSurface(gl.display, nullptr, 0, nullptr);
        EXPECT_EQ(gl.eglGetError(), EGL_BAD_CONFIG);
        // The error of this second creation is not read. The successful wait after it has to
        // replace it.
        gl.eglCreateWindowSurface(gl.display, nullptr, 0, nullptr);
        gl.eglWaitGL();
        EXPECT_EQ(gl.eglGetError(), EGL_SUCCESS);
    }
}

// Each case follows a failed call on this thread, whose error the driver still holds here.
TEST(Glt20Egl, EglGetErrorAnswersForTheLastCallWhereverItRan) {
    struct Case {
        const char* what;
        // Returns whether the call answered as it should, so the cases of a refusal negate the
        // driver's result.
        std::function<EGLBoolean(const Engine&)> call;
        EGLint error;
        const char* replayed = nullptr;  // the function that the back end called
    };
    const Case cases[] = {
        {"awaited",
         [](const Engine& gl) {
             EGLint version = 0;
             return gl.eglQueryContext(gl.display, gl.context, EGL_CONTEXT_CLIENT_VERSION,
                                       &version);
         },
         EGL_SUCCESS, "eglQueryContext"},
        {"awaited and refused",
         [](const Engine& gl) {
             fake::fail("eglQueryContext", EGL_BAD_ATTRIBUTE);
             EGLint value = 0;
             return !gl.eglQueryContext(gl.display, gl.context, EGL_WIDTH, &value);
         },
         EGL_BAD_ATTRIBUTE, "eglQueryContext"},
        {"surface refused",
         [](const Engine& gl) {
             fake::fail("eglQuerySurface", EGL_BAD_SURFACE);
             EGLint value = 0;
             return !gl.eglQuerySurface(gl.display, nullptr, EGL_WIDTH, &value);
         },
         EGL_BAD_SURFACE, "eglQuerySurface"},
        {"current context",
         [](const Engine& gl) { return gl.eglGetCurrentContext() == gl.context; }, EGL_SUCCESS},
        {"current surface",
         [](const Engine& gl) { return gl.eglGetCurrentSurface(EGL_DRAW) == gl.surface; },
         EGL_SUCCESS},
        {"no such surface",
         [](const Engine& gl) { return gl.eglGetCurrentSurface(EGL_WIDTH) == EGL_NO_SURFACE; },
         EGL_BAD_PARAMETER},
        {"buffer age",
         [](const Engine& gl) {
             // The start value of -1 is never compared; what counts here is that the engine's own
             // answer also replaces the earlier error.
             EGLint age = -1;
             return gl.eglQuerySurface(gl.display, gl.surface, EGL_BUFFER_AGE_EXT, &age);
         },
         EGL_SUCCESS},
        {"queued swap", [](const Engine& gl) { return gl.eglSwapBuffers(gl.display, gl.surface); },
         EGL_SUCCESS},
        {"fence of the engine's",
         [](const Engine& gl) {
             return gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr) != EGL_NO_SYNC;
         },
         EGL_SUCCESS},
    };
    for (const Case& c : cases) {
        const Engine gl;
        // The driver now holds an error for this thread. If the engine passed eglGetError on
        // without regard to where the last call ran, this stale error would come out in the cases
        // below.
        fake::fail("eglCreatePbufferSurface", EGL_BAD_ATTRIBUTE);
        EXPECT_EQ(gl.eglCreatePbufferSurface(gl.display, nullptr, nullptr), EGL_NO_SURFACE);
        EXPECT_TRUE(c.call(gl)) << c.what;
        EXPECT_EQ(gl.eglGetError(), c.error) << c.what;
        EXPECT_EQ(gl.eglGetError(), EGL_SUCCESS) << c.what;
        if (c.replayed) {
            EXPECT_EQ(threadsOf(c.replayed), "b") << c.what;
        }
    }
}

TEST(Glt20Egl, AnswersBufferAgeDamageAndUnknownNamesItself) {
    const Engine gl;
    EGLint age = -1;
    EXPECT_TRUE(gl.eglQuerySurface(gl.display, gl.surface, EGL_BUFFER_AGE_EXT, &age));
    EXPECT_EQ(age, 0);
    EXPECT_TRUE(gl.eglSetDamageRegionKHR(gl.display, gl.surface, nullptr, 0));
    // A desktop GL function is not part of GLES, and the engine says so without asking the driver,
    // which gets no call in the whole test.
    EXPECT_EQ(gl.eglGetProcAddress("glBegin"), nullptr);
    EXPECT_THAT(fake::calls(), IsEmpty());
}

// Beyond the layer's list, the driver's EGL functions serve, once what the calling thread has
// recorded has been replayed, unless they act on the context that only the back end has current.
// Those that are one of the listed under another name get its recorder.
TEST(Glt20Egl, LooksUpTheDriversOwnEglFunctions) {
    static std::atomic<EGLObjectKHR> labelled = nullptr;
    static std::atomic<size_t> clears_before = 0;
    // This has to be a plain function pointer, as a driver would return, so it cannot capture and
    // its results go to statics. It notes how many clears the driver had seen when it ran, and its
    // answer depends on the argument, which shows that arguments and results are passed on.
    static const auto queryDevices = +[](EGLint aMost, EGLDeviceEXT*, EGLint*) {
        clears_before = fake::calls("glClear").size();
        return EGLBoolean(aMost == 7);
    };
    static const auto label = +[](EGLDisplay, EGLenum, EGLObjectKHR aObject, EGLLabelKHR) {
        labelled = aObject;
        return EGLint{EGL_SUCCESS};
    };
    const Engine gl;
    fake::on("eglGetProcAddress", [](fake::Call& call) {
        const std::string_view name = call.arg<const char*>(0);
        if (name == "eglLabelObjectKHR") return test::toBits(label);
        // The driver claims to have the functions that begin with eglSwap too, so a null answer
        // for the region swap below is the engine's decision and not the driver's.
        if (name.starts_with("eglQueryDevices") || name.starts_with("eglSwap")) {
            return test::toBits(queryDevices);
        }
        return fake::behave(call);
    });
    EXPECT_EQ(gl.eglGetProcAddress("eglSwapBuffersRegionNOK"), nullptr);
    EXPECT_EQ(gl.eglGetProcAddress("eglNoSuchFunction"), nullptr);
    EXPECT_EQ(gl.eglGetProcAddress("glNoSuchFunctionOES"), nullptr);
    const auto query =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(gl.eglGetProcAddress("eglQueryDevicesEXT"));
    EXPECT_EQ(gl.eglGetProcAddress("eglQueryDevicesEXT"), TAVI::addressOf(query));
    // The driver is not asked about the region swap, which needs the context of the back end, nor
    // about the unknown GL name.
    EXPECT_THAT(
        argumentsOf<const char*>("eglGetProcAddress", 0),
        ElementsAre(testing::StrEq("eglNoSuchFunction"), testing::StrEq("eglQueryDevicesEXT"),
                    testing::StrEq("eglQueryDevicesEXT")));
    ASSERT_TRUE(query);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // The clear was only recorded, and the function runs on this thread. The count of 1 shows that
    // the engine had the record replayed before it let the driver's function run.
    EXPECT_TRUE(query(7, nullptr, nullptr));
    EXPECT_EQ(clears_before, 1U);
    // A thread that has no context and has recorded nothing can use the function as well.
    std::thread([&] { EXPECT_FALSE(query(8, nullptr, nullptr)); }).join();

    const auto create =
        reinterpret_cast<PFNEGLCREATESYNC64KHRPROC>(gl.eglGetProcAddress("eglCreateSync64KHR"));
    const auto swap = reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEEXTPROC>(
        gl.eglGetProcAddress("eglSwapBuffersWithDamageEXT"));
    const auto labelObject =
        reinterpret_cast<PFNEGLLABELOBJECTKHRPROC>(gl.eglGetProcAddress("eglLabelObjectKHR"));
    ASSERT_TRUE(create && swap && labelObject);
    EGLSync sync = create(gl.display, EGL_SYNC_FENCE, nullptr);
    // The program gets the engine's own handle, not the driver's sync. The label function must
    // therefore be given the driver's sync in its place, which the last check of the test compares
    // with what the driver returned.
    EXPECT_EQ(test::toBits(sync), 4097U);
    EXPECT_TRUE(swap(gl.display, gl.surface, nullptr, 0));
    EXPECT_EQ(labelObject(gl.display, EGL_OBJECT_SYNC_KHR, sync, nullptr), EGL_SUCCESS);
    gl.glFinish();
    // Names with a suffix reach the driver as the listed functions, on the back end.
    EXPECT_EQ(threadsOf("eglCreateSync") + threadsOf("eglSwapBuffers"), "bb");
    EXPECT_EQ(test::toBits(labelled.load()), fake::lastCall("eglCreateSync").result);
}

// The program's EGL debug callback hears of each refusal once, on the thread that made the call and
// with the labels that the program gave, before the call returns, wherever the driver made it. A
// swap that answers at once is heard of by the end of the next call that waits for the back end.
// A make-current is tried on both threads, and again: only the attempt that answers is heard of.
TEST(Glt20Egl, TellsTheProgramOfEglRefusalsOnTheCallingThread) {
    struct Case {
        std::string_view refuses;
        EGLint error;
        std::function<void(const Engine&)> call;
        char driver_thread;  // among those that made the call
        bool context_named;
    };
    const Case cases[] = {
        {"eglQueryContext", EGL_BAD_ATTRIBUTE,
         [](const Engine& gl) {
             EGLint value = 0;
             EXPECT_FALSE(gl.eglQueryContext(gl.display, gl.context, EGL_WIDTH, &value));
         },
         'b', true},
        {"eglClientWaitSyncKHR", EGL_BAD_PARAMETER,
         [](const Engine& gl) {
             const EGLSyncKHR sync = gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
             gl.eglClientWaitSyncKHR(gl.display, sync, 0, 0);
         },
         'a', false},
        {"eglMakeCurrent", EGL_BAD_MATCH,
         [](const Engine& gl) {
             // The new context is one that the engine can split, so the back end is the one to try
             // it. The handle in the next case is unknown to the engine, and is tried on this
             // thread alone.
             EXPECT_FALSE(
                 gl.eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.createContext()));
         },
         'b', false},
        {"eglMakeCurrent", EGL_BAD_ACCESS,
         [](const Engine& gl) {
             const auto unknown = reinterpret_cast<EGLContext>(0xbad0);
             EXPECT_FALSE(gl.eglMakeCurrent(gl.display, gl.surface, gl.surface, unknown));
         },
         'a', false},
        {"eglSwapBuffers", EGL_BAD_SURFACE,
         [](const Engine& gl) {
             gl.eglSwapBuffers(gl.display, gl.surface);
             // The swap may return before the driver has refused it. This wait gives the refusal a
             // call to be delivered in.
             gl.eglWaitClient();
         },
         'b', false},
    };
    const auto thread_label = reinterpret_cast<EGLLabelKHR>(0x7ead);
    const auto display_label = reinterpret_cast<EGLLabelKHR>(0xd15);
    const auto context_label = reinterpret_cast<EGLLabelKHR>(0xc0);
    using Heard = test::EglDebugListener::Heard;
    for (const bool conformance : {false, true}) {
        for (const Case& c : cases) {
            const Engine gl(3, engineSetup(conformance));
            test::EglDebugListener listener(gl);
            EGLAttrib callback = 0;
            // The query has to name the program's callback, even if the engine has set one of its
            // own in the driver.
            EXPECT_TRUE(listener.query(EGL_DEBUG_CALLBACK_KHR, &callback));
            EXPECT_EQ(callback, test::EglDebugListener::callback());
            listener.label(gl.display, EGL_OBJECT_THREAD_KHR, nullptr, thread_label);
            listener.label(gl.display, EGL_OBJECT_DISPLAY_KHR, gl.display, display_label);
            listener.label(gl.display, EGL_OBJECT_CONTEXT_KHR, gl.context, context_label);
            fake::fail(c.refuses, static_cast<unsigned>(c.error));

            const Heard expected = {static_cast<EGLenum>(c.error), std::string(c.refuses),
                                    thread_label, c.context_named ? context_label : display_label,
                                    true};
            EXPECT_THAT(listener.hearDuring([&] { c.call(gl); }), ElementsAre(expected))
                << c.refuses << (conformance ? " in conformance mode" : "");
            // A substring is enough, because a make-current may reach the driver on both threads.
            EXPECT_THAT(threadsOf(c.refuses), testing::HasSubstr(std::string(1, c.driver_thread)))
                << c.refuses;
            // The listener and the engine are destroyed after this line and make EGL calls of
            // their own, which must not be refused.
            fake::on(c.refuses, {});
        }
    }
}

// A callback may make EGL calls itself, which the engine may make on the back end, and hears of
// their refusals too, once each, before each returns, as from the driver itself.
TEST(Glt20Egl, AnEglDebugCallbackMayMakeEglCalls) {
    // A callback is a plain function pointer and cannot capture, so what it needs is static.
    static const Engine* engine = nullptr;
    static const pid_t caller = gettid();
    static std::vector<std::string> heard;
    static const auto callback =
        +[](EGLenum, const char* command, EGLint, EGLLabelKHR, EGLLabelKHR, const char*) {
            heard.emplace_back(gettid() == caller ? command : "elsewhere");
            // The first entry is the outer refusal, which goes on to make the inner call. Its
            // refusal adds a second entry and returns here, which ends the recursion; the outer
            // callback then adds the third.
            if (heard.size() > 1) return;
            EGLint value = 0;
            engine->eglQueryContext(engine->display, engine->context, EGL_WIDTH, &value);
            heard.push_back(engine->eglGetError() == EGL_BAD_ATTRIBUTE ? "refused" : "answered");
        };
    const Engine gl;
    engine = &gl;
    const auto control = reinterpret_cast<PFNEGLDEBUGMESSAGECONTROLKHRPROC>(
        gl.eglGetProcAddress("eglDebugMessageControlKHR"));
    ASSERT_EQ(control(callback, nullptr), EGL_SUCCESS);
    fake::fail("eglQueryContext", EGL_BAD_ATTRIBUTE);
    EGLint value = 0;
    EXPECT_FALSE(gl.eglQueryContext(gl.display, gl.context, EGL_WIDTH, &value));
    EXPECT_THAT(heard, ElementsAre("eglQueryContext", "eglQueryContext", "refused"));
    EXPECT_EQ(threadsOf("eglQueryContext"), "bb");
    // The callback uses a pointer to the engine, so it is taken out before the engine is
    // destroyed.
    control(nullptr, nullptr);
}

// The program hears nothing of the EGL calls that the engine makes of its own accord: the fence of
// a swap on the back end, and the fence and wait of an upload on the application thread.
TEST(Glt20Egl, TellsTheProgramNothingOfItsOwnEglCalls) {
    struct Case {
        std::string_view refused;
        EGLint error;
        std::function<void(const Engine&)> calls;
    };
    const Case cases[] = {
        {"eglCreateSyncKHR", EGL_BAD_ALLOC, [](const Engine& gl) { gl.swap(); }},
        {"eglCreateSyncKHR", EGL_BAD_ALLOC, [](const Engine& gl) { gl.newTextureUploadedHere(); }},
        {"eglWaitSyncKHR", EGL_BAD_PARAMETER,
         [](const Engine& gl) { gl.newTextureUploadedHere(); }},
    };
    for (const bool conformance : {false, true}) {
        for (const Case& c : cases) {
            const Engine gl(3, engineSetup(conformance));
            // The frame is started before the listener is there, so what it needs is not among the
            // calls that are listened to.
            gl.startQuietFrame();
            test::EglDebugListener listener(gl);
            fake::fail(c.refused, static_cast<unsigned>(c.error));
            const auto heard = listener.hearDuring([&] {
                c.calls(gl);
                // A refusal on the back end might be told only at the next wait, so the wait
                // belongs inside the period that is listened to.
                gl.eglWaitClient();
            });
            // Silence would prove nothing if the engine had not made the call that is refused.
            EXPECT_THAT(fake::calls(c.refused), SizeIs(testing::Ge(1U))) << c.refused;
            EXPECT_THAT(heard, IsEmpty()) << c.refused << (conformance ? " in conformance" : "");
            fake::on(c.refused, {});
        }
    }
}

// A GL debug message that the driver raises in an EGL call, here a swap that the back end makes,
// reaches the callback on the calling thread before the call returns while output is synchronous.
TEST(Glt20Egl, SynchronousGlDebugOutputOfAnEglCallComesBeforeItReturns) {
    static std::mutex mutex;
    // GL keeps a debug callback for each context, and the engine has one context on each of two
    // threads. Both may set theirs, hence the map and the lock.
    static std::map<EGLContext, std::pair<GLDEBUGPROC, const void*>> callbacks;
    static std::vector<pid_t> heard;
    const Engine gl;
    fake::on("glIsEnabled", [](fake::Call&) { return GL_TRUE; });
    fake::on("glDebugMessageCallback", [](fake::Call& call) {
        const std::lock_guard lock(mutex);
        callbacks[call.context] = {call.arg<GLDEBUGPROC>(0), call.arg<const void*>(1)};
        return 0;
    });
    fake::on("eglSwapBuffers", [](fake::Call& call) {
        std::pair<GLDEBUGPROC, const void*> callback;
        {
            const std::lock_guard lock(mutex);
            // The callback is copied and the lock released before it is called, so a callback set
            // meanwhile on the other thread does not have to wait for it.
            callback = callbacks[call.context];
        }
        if (callback.first) {
            callback.first(GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_TYPE_PERFORMANCE, 7,
                           GL_DEBUG_SEVERITY_LOW, 4, "swap", callback.second);
        }
        return fake::behave(call);
    });
    const GLDEBUGPROC hear = [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*,
                                const void*) { heard.push_back(gettid()); };
    gl.glDebugMessageCallback(hear, nullptr);
    gl.glEnable(GL_DEBUG_OUTPUT);
    gl.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    EXPECT_TRUE(gl.eglSwapBuffers(gl.display, gl.surface));
    // The swap runs on the back end, so the message is raised there. It has to be handed over to
    // this thread, once, and be there when the swap returns.
    EXPECT_THAT(heard, ElementsAre(gettid()));
    EXPECT_EQ(threadsOf("eglSwapBuffers"), "b");
    gl.glDebugMessageCallback(nullptr, nullptr);
}

// The driver's own EGL functions, beyond the layer's list, replace the error of the call before.
TEST(Glt20Egl, TheDriversOwnEglFunctionsReplaceTheLastError) {
    const Engine gl;
    const test::EglDebugListener listener(gl);
    fake::fail("eglQueryContext", EGL_BAD_ATTRIBUTE);
    EGLint value = 0;
    EXPECT_FALSE(gl.eglQueryContext(gl.display, gl.context, EGL_WIDTH, &value));
    // This call succeeds in the driver, outside the engine's list. The engine must not go on
    // reporting the refusal that it kept from the query before it.
    EXPECT_EQ(listener.control(nullptr, nullptr), EGL_SUCCESS);
    EXPECT_EQ(gl.eglGetError(), EGL_SUCCESS);
}

// A direct upload makes EGL calls of the engine's own on this thread: a fence after a texture
// image, and a wait for the last swap's fence.
TEST(Glt20Egl, GlCallsLeaveTheErrorOfTheLastEglCall) {
    const GLuint words[4] = {};
    const std::function<void(const Engine&)> uploads[] = {
        [](const Engine& gl) { gl.newTextureUploadedHere(); },
        [&](const Engine& gl) { gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof words, words); },
    };
    for (const auto& upload : uploads) {
        const Engine gl;
        // The second upload writes to this buffer, which has to be bound and have its storage
        // before the frame starts.
        gl.newBuffer(GL_ARRAY_BUFFER, sizeof words);
        gl.startQuietFrame();
        fake::fail("eglGetConfigAttrib", EGL_BAD_ATTRIBUTE);
        EGLint value = 0;
        EXPECT_FALSE(gl.eglGetConfigAttrib(gl.display, nullptr, EGL_WIDTH, &value));
        upload(gl);
        // At least one of the engine's own sync calls must have been made on this thread, as
        // otherwise nothing could have disturbed the error.
        EXPECT_THAT(threadsOf("eglCreateSyncKHR") + threadsOf("eglWaitSyncKHR"),
                    testing::HasSubstr("a"));
        EXPECT_EQ(gl.eglGetError(), EGL_BAD_ATTRIBUTE);
        EXPECT_EQ(gl.eglGetError(), EGL_SUCCESS);
    }
}

TEST(Glt20Syncs, HaveAHandleAtOnceAndACopyOfTheirAttributes) {
    const Engine gl;
    // The driver's third argument is recorded with three integers of its contents at the time of
    // the call: the name, the value and the end mark.
    fake::capture("eglCreateSyncKHR", 2, 3 * sizeof(EGLint));
    EGLint attribs[] = {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, 5, EGL_NONE};
    fake::Stall stall;
    EGLSync sync = gl.eglCreateSyncKHR(gl.display, EGL_SYNC_NATIVE_FENCE_ANDROID, attribs);
    GLsync fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The creation is still held up by the stall, so the driver can see the 5 only if the list was
    // copied. The program is free to reuse its array once the call has returned.
    attribs[1] = 0;
    EXPECT_EQ(test::toBits(sync), 4097U);
    // The same number for both shows that the handles of EGL syncs and of GL syncs are counted
    // apart.
    EXPECT_EQ(test::toBits(fence), 4097U);
    EXPECT_TRUE(gl.glIsSync(fence));
    // The driver has no fence to wait for until the creation is replayed, so this call has to wait
    // for the back end first.
    expectWaits(stall, [&] { gl.glClientWaitSync(fence, 0, 0); });

    const fake::Call creation = fake::lastCall("eglCreateSyncKHR");
    EXPECT_EQ(creation.pointee<EGLint>(2)[1], 5);
    EXPECT_EQ(fake::lastCall("glClientWaitSync").args[0], fake::lastCall("glFenceSync").result);
    std::thread([&] { EXPECT_TRUE(gl.eglDestroySyncKHR(gl.display, sync)); }).join();
    EXPECT_EQ(fake::lastCall("eglDestroySyncKHR").args[1], creation.result);
    // The handle ends with the first destruction, and a second one is an error, as for a sync of
    // the driver's.
    EXPECT_FALSE(gl.eglDestroySyncKHR(gl.display, sync));
    EXPECT_EQ(gl.eglGetError(), EGL_BAD_PARAMETER);
    gl.glDeleteSync(fence);
    EXPECT_FALSE(gl.glIsSync(fence));
}

// Each thread's back end replays in its own time, so the driver must see a wait that one thread has
// recorded before another thread's destruction of the sync, as it would have without the engine.
TEST(Glt20Syncs, OutliveADestructionWhileAnotherThreadsWaitIsInTheRing) {
    for (const bool conformance : {false, true}) {
        const Engine gl(3, engineSetup(conformance));
        EGLSync sync = gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
        GLsync fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        EXPECT_TRUE(gl.eglWaitSyncKHR(gl.display, sync, 0));
        gl.glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
        std::thread([&] {
            // The context shares its objects with the first one, so that this thread may delete
            // the GL fence too.
            gl.useNewContext(3, gl.context);
            EXPECT_TRUE(gl.eglDestroySyncKHR(gl.display, sync));
            gl.glDeleteSync(fence);
            gl.glFinish();
            EXPECT_TRUE(gl.eglReleaseThread());
        }).join();
        gl.glFinish();

        // What matters is that each wait comes before the destruction of its own sync, although
        // the destruction was asked for on the other thread. The order is the driver's, with the
        // names of the calls joined.
        std::string order;
        for (const fake::Call& call : fake::calls()) {
            if (call.name.find("Sync") != std::string_view::npos)
                order += std::string(call.name) + " ";
        }
        EXPECT_EQ(order,
                  "eglCreateSyncKHR glFenceSync eglWaitSyncKHR eglDestroySyncKHR glWaitSync "
                  "glDeleteSync ")
            << conformance;
        EXPECT_EQ(fake::lastCall("eglWaitSyncKHR").result, test::Bits{EGL_TRUE});
        EXPECT_EQ(fake::liveSyncs(), 0U);
        EXPECT_EQ(threadsOf("eglDestroySyncKHR") + threadsOf("glDeleteSync"), "bb");
        // The handle is dead for the program as soon as it is destroyed, however long the engine
        // kept the driver's sync for a wait.
        EXPECT_FALSE(gl.eglDestroySyncKHR(gl.display, sync));
        EXPECT_FALSE(gl.eglWaitSyncKHR(gl.display, sync, 0));
    }
}

// A sync is of the display that made it: a destruction with another is refused as the driver
// refuses it, also while a recorded wait holds the sync, and the sync stays.
TEST(Glt20Syncs, ADestructionWithAnotherDisplayIsRefusedAndTheSyncStays) {
    const auto other = reinterpret_cast<EGLDisplay>(0xD16);
    for (const bool conformance : {false, true}) {
        const Engine gl(3, engineSetup(conformance));
        EGLSync sync = gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
        EXPECT_FALSE(gl.eglDestroySyncKHR(other, sync));
        EXPECT_EQ(gl.eglGetError(), EGL_BAD_DISPLAY) << conformance;
        // Only without conformance is a wait recorded and left to the back end.
        if (!conformance) {
            // The back end stops at the flush, so the wait recorded after it stays in the queue
            // while the destruction is tried.
            const fake::Stall stall("glFlush");
            gl.glFlush();
            EXPECT_TRUE(gl.eglWaitSyncKHR(gl.display, sync, 0));
            EXPECT_FALSE(gl.eglDestroySyncKHR(other, sync));
            EXPECT_EQ(gl.eglGetError(), EGL_BAD_DISPLAY);
        }
        // After the refusals the right display must still be able to destroy the sync. None left
        // alive at the end shows that the refused attempts did not leave a hold on it.
        EXPECT_TRUE(gl.eglDestroySyncKHR(gl.display, sync));
        gl.glFinish();
        EXPECT_EQ(fake::liveSyncs(), 0U) << conformance;
    }
}

TEST(Glt20Syncs, FlushesReachTheBackEnd) {
    const Engine gl;
    EGLSync sync = gl.eglCreateSync(gl.display, EGL_SYNC_FENCE, nullptr);
    GLsync fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flag asks for a flush of the context that made the fence. That context is current on the
    // back end, so the wait itself cannot do it from this thread and a flush has to be sent there.
    gl.eglClientWaitSync(gl.display, sync, EGL_SYNC_FLUSH_COMMANDS_BIT, 0);
    gl.glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    // The flushes are only queued when the waits return, so the test waits until the driver has
    // had both.
    fake::waitForCalls("glFlush", 2);

    fake::Stall stall("glFlush");
    gl.glFlush();
    // A native descriptor needs the fence's commands to have been flushed, so the call has to wait
    // for the back end to get past the flush that is held up.
    expectWaits(stall, [&] { gl.eglDupNativeFenceFDANDROID(gl.display, sync); });
    // Two flushes come from the waits and one from the program, so the duplication adds none.
    EXPECT_EQ(threadsOf("glFlush"), "bbb");
}

TEST(Glt20Syncs, AMalformedRequestGetsTheDriversFailure) {
    const Engine gl;
    fake::fail("eglCreateSyncKHR", EGL_BAD_ATTRIBUTE);
    fake::fail("glFenceSync", GL_INVALID_VALUE);
    const EGLint attribs[] = {EGL_WIDTH, 1, EGL_NONE};
    // The engine must not hand out a handle at once for a request that it cannot vouch for: an
    // attribute that is not one of a fence, a type that is not one of syncs, or no display. Each
    // gets the driver's answer instead.
    EXPECT_EQ(gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE, attribs), EGL_NO_SYNC);
    EXPECT_EQ(gl.eglCreateSyncKHR(gl.display, EGL_WIDTH, nullptr), EGL_NO_SYNC);
    EXPECT_EQ(gl.eglCreateSyncKHR(EGL_NO_DISPLAY, EGL_SYNC_FENCE, nullptr), EGL_NO_SYNC);
    EXPECT_EQ(gl.eglGetError(), EGL_BAD_ATTRIBUTE);
    // GL requires the flags to be 0, so the 1 here has to end in the driver's error and not in a
    // handle.
    EXPECT_EQ(gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 1), nullptr);
    EXPECT_EQ(gl.glGetError(), GLenum{GL_INVALID_VALUE});
}

}  // namespace
}  // namespace glt20_test
