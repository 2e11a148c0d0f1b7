// Modes, swaps, contexts and the calls that are answered.

#include "tests/plugins/glt/fixture.h"

namespace test {
namespace {

// Drives the layer through `gl` over a fake driver and reads back from the fake's call records
// which thread and which context a call arrived with. In direct mode the calling thread holds the
// application's context. In threaded mode the worker holds it, and the calling thread holds a
// second context that the tests call sc. The tests bring about a mode with swaps and with frames
// full of queries, then tell it from `heldHere`, `clearedIn` and `isThreaded`. Handlers set with
// `fake::on` or `fake::fail` stay in force until replaced, so a test that needs the normal driver
// again sets an empty one.
class GltModes : public testing::Test {
protected:
    // The context that the calling thread holds in the driver.
    EGLContext heldHere() {
        // This query runs on the calling thread in threaded mode too, so its record names the
        // context held here and not the worker's.
        gl.glIsTexture(1);
        return fake::lastCall("glIsTexture").context;
    }

    // A clear goes where the application's drawing goes. In threaded mode it is queued, so without
    // the drain the last record could be that of an older clear.
    EGLContext clearedIn() {
        gl.glClear(0);
        gl.drain();
        return fake::lastCall("glClear").context;
    }

    // Makes the driver refuse to bind `context` on the threads that `where` picks.
    void refuseToBind(EGLContext context, std::function<bool(const fake::Call&)> where) {
        // Argument 3 of eglMakeCurrent is the context. Other binds, and releases too, still go to
        // the normal behaviour, so a test can refuse one step of a switch and let the rest work.
        // The lambda copies what it captures because it is run long after this method returns.
        fake::on("eglMakeCurrent", [=](fake::Call& call) -> Bits {
            return call.arg<EGLContext>(3) == context && where(call) ? EGL_FALSE
                                                                     : fake::behave(call);
        });
    }

    Glt gl;
};

TEST_F(GltModes, The27thSwapMovesTheContextToTheWorkerAndQueriesBringItBack) {
    EGLContext context = gl.useNewContext();
    // One application context costs two driver contexts. The sc context is created last and names
    // the application's as its share context, which is argument 2.
    const fake::Call sc = fake::lastCall("eglCreateContext");
    EXPECT_EQ(sc.arg<EGLContext>(2), context);
    EXPECT_TRUE(gl.hasLogged("D/glt: GLT tavi deferred eglMakeCurrent disabled"));

    // One swap short of the threshold nothing may have moved yet; the single swap after it makes
    // the switch.
    gl.swap(kSwapsUntilThreaded - 1);
    EXPECT_EQ(heldHere(), context);
    gl.swap();
    EXPECT_EQ(toBits(heldHere()), sc.result);
    // The application must not notice the switch: the layer still names its context and surface,
    // although the driver has sc current on this thread.
    EXPECT_EQ(gl.eglGetCurrentContext(), context);
    EXPECT_EQ(gl.eglGetCurrentSurface(EGL_DRAW), gl.surface);
    EXPECT_TRUE(gl.hasLogged("D/glt: GLT tavi deferred eglMakeCurrent enabled"));

    // Cleared here so that the two flushes counted below belong to the way back to direct mode.
    fake::clearCalls();
    gl.frameOfQueries();
    EXPECT_EQ(heldHere(), context);
    EXPECT_EQ(fake::calls("glFlush").size(), 2);
}

// Eight queries a frame is the neutral count. It appears three times in the list: at the start and
// after nine it stays direct, after seven it stays threaded. An expectation therefore depends on
// the row before it, and the rows cannot be reordered freely.
TEST_F(GltModes, SevenQueriesAFrameEnterThreadedModeEightKeepEitherAndNineLeaveIt) {
    gl.useNewContext();
    for (const auto& [queries, threaded] :
         {std::pair(8, false), {7, true}, {8, true}, {9, false}, {8, false}}) {
        // The queries come before the swap that ends their frame. Forty frames are more than the
        // 27 swaps that entering threaded mode takes.
        for (int frame = 0; frame < 40; ++frame) gl.query(queries), gl.swap();
        EXPECT_EQ(gl.isThreaded(), threaded) << queries;
    }
}

TEST_F(GltModes, OnlySomeQuestionsCountAsQueries) {
    GLint value = 0;
    // The flag says whether the call counts as a query, and so whether many of them in a frame end
    // threaded mode.
    const std::pair<std::function<void()>, bool> cases[] = {
        {[&] { gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value); }, false},
        {[&] { gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value); }, true},
        {[&] { gl.glGetString(GL_EXTENSIONS); }, false},
        {[&] { gl.glGetString(GL_SHADING_LANGUAGE_VERSION); }, true},
        {[&] { gl.glIsEnabled(GL_BLEND); }, false},
        {[&] { gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value); }, true},
        {[&] { gl.eglQuerySurface(gl.display, gl.surface, EGL_WIDTH, &value); }, true},
    };
    gl.useNewContext();
    for (size_t i = 0; i < std::size(cases); ++i) {
        gl.swap(kSwapsUntilThreaded);
        // Sixteen is well over the nine a frame that end threaded mode, so one frame decides if
        // the calls count at all.
        for (int call = 0; call < 16; ++call) cases[i].first();
        gl.swap();
        EXPECT_EQ(!gl.isThreaded(), cases[i].second) << i;
    }
}

TEST_F(GltModes, AForcingCallMeansDirectModeUntilThe13thSwap) {
    gl.useThreadedContext();
    const std::function<void()> calls[] = {
        [&] { gl.glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, nullptr); },
        [&] { gl.glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, nullptr); },
        [&] { gl.eglDupNativeFenceFDANDROID(gl.display, EGL_NO_SYNC_KHR); },
    };
    for (const auto& force : calls) {
        // Each round starts threaded, since the one before ended with the 13th swap. Twelve swaps
        // must still leave the thread direct.
        force();
        gl.swap(12);
        EXPECT_FALSE(gl.isThreaded());
        gl.swap();
        EXPECT_TRUE(gl.isThreaded());
    }
}

TEST_F(GltModes, AThreadedSwapSucceedsAtOnceButWaitsForTheOneBefore) {
    gl.useNewContext();
    // In direct mode the driver's failure reaches the caller. A threaded swap returns before the
    // driver has answered, so it reports success.
    fake::fail("eglSwapBuffers", EGL_BAD_SURFACE);
    EXPECT_FALSE(gl.eglSwapBuffers(gl.display, gl.surface));
    gl.swap(kSwapsUntilThreaded);
    gl.drain();
    fake::clearCalls();

    // The driver is held inside the swap, so the call below can return only if it does not wait
    // for its own swap.
    fake::Stall stall("eglSwapBuffers");
    const EGLint rect[4] = {};
    EXPECT_TRUE(gl.eglSwapBuffersWithDamageKHR(gl.display, gl.surface, rect, 1));
    stall.waitUntilBlocked();
    // The next swap blocks this thread until the stalled one is done, so another thread has to
    // release it. The jthread is declared after the stall and is joined before the stall is
    // destroyed.
    const std::jthread releaser([&] { stall.release(); });
    gl.swap();
    // The first swap must be through by now, while the second may still be queued, hence "at least
    // one".
    EXPECT_GE(fake::calls("eglSwapBuffers").size(), 1);
    EXPECT_TRUE(fake::calls("eglSwapBuffersWithDamageKHR").empty());
}

TEST_F(GltModes, AThreadStaysDirectWithoutAContextOrAnScContext) {
    gl.swap(2 * kSwapsUntilThreaded);
    EXPECT_FALSE(gl.isThreaded());

    gl.useThreadedContext();
    // Only the creation of an sc context passes a share context here, so the application's own
    // context is still made while its companion fails.
    fake::on("eglCreateContext", [](fake::Call& call) { return call.args[2] ? 0 : behave(call); });
    EGLContext without_sc = gl.useNewContext();
    EXPECT_EQ(clearedIn(), without_sc);
    EXPECT_THAT(gl.device.log(),
                testing::Contains(testing::StartsWith("E/libTAVI: fail to create sc cxt: 0x")));
    gl.swap(2 * kSwapsUntilThreaded);
    EXPECT_FALSE(gl.isThreaded());
}

TEST_F(GltModes, AFailedSwitchKeepsTheModeAndTheBinding) {
    EGLContext context = gl.useNewContext();
    // Read at once, while the last context created is still the companion of `context`.
    auto* sc = fromBits<EGLContext>(fake::lastCall("eglCreateContext").result);
    const auto on_worker = [](const fake::Call& call) { return call.thread_name == kWorker; };
    // The switch to threaded mode is broken at either of its binds: first sc is refused
    // everywhere, then the application's context on the worker alone. The calling thread may still
    // bind that context, so the layer can put it back, and the clear must land in it.
    for (EGLContext refused : {sc, context}) {
        refuseToBind(refused, [=](const auto& call) { return refused == sc || on_worker(call); });
        gl.swap(kSwapsUntilThreaded);
        EXPECT_FALSE(gl.isThreaded());
        EXPECT_EQ(clearedIn(), context);
    }

    // Now the worker may have the context and the calling thread may not. One more swap is enough
    // to become threaded, and the way back fails, which must leave both threads holding what they
    // held.
    refuseToBind(context, std::not_fn(on_worker));
    gl.swap();
    gl.frameOfQueries();
    EXPECT_TRUE(gl.isThreaded());
    EXPECT_EQ(clearedIn(), context);
    EXPECT_EQ(heldHere(), sc);
}

TEST_F(GltModes, AFailedMakeCurrentChangesNothing) {
    EGLContext context = gl.useThreadedContext();
    EGLContext sc = heldHere();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 4);
    EGLContext other = gl.createContext(1);
    // `other` is a GLES 1 context. Had the failed call left traces, the clear would go to the GLES
    // 1 library and the framebuffer binding would no longer be 4.
    refuseToBind(other, [](const fake::Call&) { return true; });

    EXPECT_FALSE(gl.makeCurrent(other));
    EXPECT_FALSE(gl.makeCurrent(fromBits<EGLContext>(0xBAD)));  // is not taken for "no context"
    EXPECT_EQ(clearedIn(), context);
    EXPECT_FALSE(fake::lastCall("glClear").from_gles1_library);
    EXPECT_EQ(heldHere(), sc);
    GLint framebuffer = 0;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 4);
    gl.frameOfQueries();
    EXPECT_EQ(heldHere(), context);
}

TEST_F(GltModes, ReleasingFreesBothThreads) {
    const std::function<EGLBoolean()> releases[] = {[&] { return gl.makeCurrent(EGL_NO_CONTEXT); },
                                                    gl.eglReleaseThread};
    for (const auto& release : releases) {
        EGLContext context = gl.useThreadedContext();
        EGLContext sc = heldHere();
        EXPECT_TRUE(release());
        // Checked before the destruction, since a context still current on a thread would outlive
        // it. Destroying the application's context must then take sc along, which leaves none
        // alive.
        EXPECT_EQ(fake::threadOf(context), 0);
        EXPECT_EQ(fake::threadOf(sc), 0);
        gl.eglDestroyContext(gl.display, context);
        EXPECT_EQ(fake::liveContexts(), 0);
    }
}

TEST_F(GltModes, WhatIsDestroyedWhileCurrentIsNotLostInASwitch) {
    EGLContext context = gl.useThreadedContext();
    // A destruction that the driver refuses must not mark the context as gone, so it can still be
    // made current.
    fake::fail("eglDestroyContext", EGL_BAD_DISPLAY);
    EXPECT_FALSE(gl.eglDestroyContext(gl.display, context));
    fake::on("eglDestroyContext", {});
    EXPECT_TRUE(gl.makeCurrent(context));
    EXPECT_TRUE(gl.isThreaded());

    // With this query failing, the frame of queries cannot bring the thread back to direct mode,
    // and it stays threaded.
    fake::fail("eglQuerySurface", EGL_BAD_SURFACE);
    gl.frameOfQueries();
    EXPECT_TRUE(gl.isThreaded());
    fake::on("eglQuerySurface", {});

    EXPECT_TRUE(gl.eglDestroyContext(gl.display, context));
    gl.glBindBuffer(GL_ARRAY_BUFFER, 1);
    // EGL ends a destroyed context once it is no longer current on a thread. A switch releases it
    // on one thread before binding it on the other, so the real destruction has to wait until the
    // application lets go.
    gl.frameOfQueries();
    EXPECT_EQ(clearedIn(), context);
    gl.makeCurrent(EGL_NO_CONTEXT);
    EXPECT_EQ(fake::liveContexts(), 0);
}

// The worker, which holds the context, asks for the destruction after the calls queued for it. The
// driver then ends the context as it is released.
TEST_F(GltModes, AContextDestroyedWhereItIsCurrentIsDestroyedByTheWorkerAfterItsQueue) {
    EGLContext context = gl.useThreadedContext();
    fake::clearCalls();
    gl.glClear(0);
    EXPECT_TRUE(gl.eglDestroyContext(gl.display, context));
    const fake::Call destroyed = fake::lastCall("eglDestroyContext");
    EXPECT_EQ(destroyed.args[1], toBits(context));
    EXPECT_EQ(destroyed.thread_name, kWorker);
    // The clear was queued and not drained, so finding it first in the record shows that the
    // destruction went behind it.
    EXPECT_EQ(fake::calls().front().name, "glClear");
    EXPECT_FALSE(gl.makeCurrent(context));
    EXPECT_TRUE(gl.makeCurrent(EGL_NO_CONTEXT));
    EXPECT_EQ(fake::liveContexts(), 0);
}

// Destroyed by another thread, it stays for the driver until the thread that has it current lets go
// of it, however long that thread's worker is in the driver with it; for the application it is
// gone.
TEST_F(GltModes, AContextCurrentOnAnotherThreadIsDestroyedAsThatThreadLetsGoOfIt) {
    EGLContext context = gl.useThreadedContext();
    fake::clearCalls();
    gl.whileStalled([&] {
        gl.glClear(0);
        // These calls run while the worker is blocked, so none of them may wait for it. The handle
        // is dead for the application at once: binding, destroying again, querying and sharing all
        // fail.
        onAnotherThread([&] {
            EXPECT_TRUE(gl.eglDestroyContext(gl.display, context));
            EXPECT_FALSE(gl.makeCurrent(context));
            EXPECT_FALSE(gl.eglDestroyContext(gl.display, context));
            EGLint value = 0;
            EXPECT_FALSE(gl.eglQueryContext(gl.display, context, EGL_CONFIG_ID, &value));
            EXPECT_EQ(gl.createContext(3, context), EGL_NO_CONTEXT);
        });
        EXPECT_TRUE(fake::calls("eglDestroyContext").empty());
    });
    // The thread that has the context current goes on drawing with it, but cannot bind it anew.
    EXPECT_EQ(clearedIn(), context);
    EXPECT_FALSE(gl.makeCurrent(context));
    EXPECT_TRUE(fake::calls("eglDestroyContext").empty());

    EXPECT_TRUE(gl.makeCurrent(EGL_NO_CONTEXT));
    const std::vector<fake::Call> calls = fake::calls();
    const auto released = std::find_if(calls.begin(), calls.end(), [&](const fake::Call& call) {
        return call.name == "eglMakeCurrent" && call.thread_name == kWorker;
    });
    const auto destroyed = std::find_if(calls.begin(), calls.end(), [&](const fake::Call& call) {
        return call.name == "eglDestroyContext" && call.args[1] == toBits(context);
    });
    EXPECT_LT(released - calls.begin(), destroyed - calls.begin());
    // Without this, a missing destruction would pass the comparison above, as `end()` lies behind
    // every record.
    EXPECT_NE(destroyed, calls.end());
    EXPECT_EQ(fake::liveContexts(), 0);
}

TEST_F(GltModes, TerminateLeavesNoScHandleToBeDestroyedLater) {
    EGLContext context = gl.createContext();
    gl.eglTerminate(gl.display);
    fake::clearCalls();
    gl.eglDestroyContext(gl.display, context);
    // The one call is for the application's own handle. A second would be for sc, whose handle
    // ended with the display.
    EXPECT_EQ(fake::calls("eglDestroyContext").size(), 1);
}

TEST_F(GltModes, BothThreadsHaveTheBoundApi) {
    // The bound API belongs to a thread in EGL, so the layer has to ask for the caller's and bind
    // it on the worker. An answer other than GLES shows that it is passed on and not assumed.
    fake::on("eglQueryAPI", [](fake::Call&) { return EGL_OPENVG_API; });
    gl.useThreadedContext();
    EXPECT_EQ(fake::lastCall("eglBindAPI").args[0], EGL_OPENVG_API);
    fake::clearCalls();
    gl.eglBindAPI(EGL_OPENGL_ES_API);
    EXPECT_NE(fake::calls("eglBindAPI").at(0).thread, fake::calls("eglBindAPI").at(1).thread);
}

TEST_F(GltModes, TheFramebufferBindingIsTheDrawBindingOfEachContext) {
    const auto binding = [&] {
        GLint name = -1;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
        return name;
    };
    EGLContext first = gl.useThreadedContext();
    const GLuint names[] = {4, 5};
    // With the worker blocked the driver cannot be asked, so the answer comes from what the layer
    // has noted. Deleting 5 touches the read binding and leaves the draw binding at 4.
    gl.whileStalled([&] {
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 4);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 5);
        gl.glDeleteFramebuffers(1, &names[1]);
        EXPECT_EQ(binding(), 4);
    });

    gl.useNewContext(1);
    EXPECT_EQ(binding(), 0);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, 5);
    EXPECT_EQ(binding(), 5);
    // This unbinds 5 in the current context. The first context keeps its binding of 4, though that
    // name is deleted here as well.
    gl.glDeleteFramebuffersOES(2, names);
    EXPECT_EQ(binding(), 0);

    gl.makeCurrent(first);
    EXPECT_EQ(binding(), 4);
    gl.glDeleteFramebuffers(2, names);
    EXPECT_EQ(binding(), 0);

    gl.makeCurrent(EGL_NO_CONTEXT);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, 6);
    gl.glDeleteFramebuffersOES(INT32_MAX, names);  // nobody reads them without a context
    onAnotherThread([&] {
        gl.makeCurrent(EGL_NO_CONTEXT);
        EXPECT_EQ(binding(), 0);
    });
}

TEST_F(GltModes, AGlFenceFollowsTheQueuedCallsAndIsFlushed) {
    gl.useThreadedContext();
    fake::clearCalls();
    gl.glClear(0);
    gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Waits for the flush without draining, so the worker must get to it with no further call from
    // the application.
    fake::waitForCalls("glFlush");
    std::vector<std::string_view> names;
    for (const fake::Call& call : fake::calls()) names.push_back(call.name);
    EXPECT_THAT(names, testing::ElementsAre("glClear", "glFenceSync", "glFlush"));
}

}  // namespace
}  // namespace test
