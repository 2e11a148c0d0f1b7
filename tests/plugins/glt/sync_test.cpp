// The proxies of EGL syncs.

#include "tests/plugins/glt/fixture.h"

namespace test {
namespace {

class GltSyncs : public testing::Test {
protected:
    GltSyncs() { gl.useThreadedContext(); }

    EGLSyncKHR create() { return gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr); }

    EGLint status(EGLSyncKHR sync) {
        EGLint value = 0;
        EXPECT_TRUE(gl.eglGetSyncAttribKHR(gl.display, sync, EGL_SYNC_STATUS_KHR, &value));
        return value;
    }

    Glt gl;
};

TEST_F(GltSyncs, AProxyStandsForTheDriversSyncWithoutWaiting) {
    EGLint attribs[] = {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, EGL_NONE, EGL_NONE};
    fake::capture("eglCreateSyncKHR", 2, sizeof attribs);
    fake::fail("eglSignalSyncKHR", EGL_BAD_MATCH);
    EGLSyncKHR sync = EGL_NO_SYNC_KHR;
    gl.whileStalled([&] {
        sync = gl.eglCreateSyncKHR(gl.display, EGL_SYNC_NATIVE_FENCE_ANDROID, attribs);
        attribs[0] = attribs[2] = 0;
        EXPECT_EQ(status(sync), EGL_UNSIGNALED_KHR);
        EXPECT_TRUE(gl.eglSignalSyncKHR(gl.display, sync, EGL_SIGNALED_KHR));
        EXPECT_TRUE(gl.eglWaitSyncKHR(gl.display, sync, 0));
    });
    EXPECT_EQ(status(sync), EGL_SIGNALED_KHR);
    EXPECT_EQ(gl.eglClientWaitSyncKHR(gl.display, sync, 0, 5), EGL_CONDITION_SATISFIED_KHR);
    gl.eglDupNativeFenceFDANDROID(gl.display, sync);
    gl.whileStalled([&] { EXPECT_TRUE(gl.eglDestroySyncKHR(gl.display, sync)); });

    const fake::Call creation = fake::lastCall("eglCreateSyncKHR");
    EXPECT_THAT(creation.pointee<EGLint>(2),
                testing::ElementsAre(EGL_SYNC_NATIVE_FENCE_FD_ANDROID, EGL_NONE, EGL_NONE));
    for (const char* name :
         {"eglSignalSyncKHR", "eglWaitSyncKHR", "eglGetSyncAttribKHR", "eglClientWaitSyncKHR",
          "eglDupNativeFenceFDANDROID", "eglDestroySyncKHR"}) {
        EXPECT_EQ(fake::lastCall(name).args[1], creation.result) << name;
        EXPECT_EQ(fake::lastCall(name).thread_name, kWorker) << name;
    }
}

TEST_F(GltSyncs, APolledFenceSignals) {
    EGLSyncKHR sync = create();
    while (status(sync) != EGL_SIGNALED_KHR) std::this_thread::yield();
}

TEST_F(GltSyncs, AnotherThreadWaitsForTheCreationWithinItsTimeOut) {
    fake::Stall stall("eglCreateSyncKHR");
    EGLSyncKHR sync = create();
    onAnotherThread([&] {
        gl.eglGetError();
        EXPECT_EQ(gl.eglClientWaitSyncKHR(gl.display, sync, 0, 1000), EGL_TIMEOUT_EXPIRED_KHR);
        stall.release();
        EXPECT_EQ(gl.eglClientWaitSyncKHR(gl.display, sync, 0, EGL_FOREVER_KHR),
                  EGL_CONDITION_SATISFIED_KHR);
    });
    EXPECT_EQ(fake::lastCall("eglClientWaitSyncKHR").args[3], EGL_FOREVER_KHR);
}

TEST_F(GltSyncs, AnotherThreadsDestroyOvertakesNeitherTheCreationNorAQueuedWait) {
    gl.whileStalled([&] {
        EGLSyncKHR sync = create();
        gl.eglWaitSyncKHR(gl.display, sync, 0);
        onAnotherThread([&] {
            gl.eglGetError();
            EXPECT_TRUE(gl.eglDestroySyncKHR(gl.display, sync));
        });
    });
    EXPECT_EQ(fake::lastCall("eglWaitSyncKHR").result, EGL_TRUE);
    EXPECT_EQ(fake::liveSyncs(), 0);
}

// Destroying a reusable sync ends the waits on it as if it were signalled, so the destroy must
// reach the driver at once, and ends a wait that the driver has yet to begin as well. A fence is
// kept for a wait that has yet to reach the driver, as the driver keeps it for one in it.
TEST_F(GltSyncs, ADestroyMadeWhileAClientWaitsReachesTheDriverAsTheSyncsTypeAsks) {
    for (const EGLenum type : {EGL_SYNC_REUSABLE_KHR, EGL_SYNC_FENCE_KHR}) {
        const bool reusable = type == EGL_SYNC_REUSABLE_KHR;
        EGLSyncKHR sync = gl.eglCreateSyncKHR(gl.display, type, nullptr);
        EGLint waited = EGL_FALSE;
        fake::Stall stall("eglClientWaitSyncKHR");
        std::jthread waiter([&] {
            gl.eglGetError();
            waited = gl.eglClientWaitSyncKHR(gl.display, sync, 0, EGL_FOREVER_KHR);
        });
        stall.waitUntilBlocked();
        gl.eglDestroySyncKHR(gl.display, sync);
        gl.drain();
        EXPECT_EQ(fake::liveSyncs(), reusable ? 0 : 1) << type;
        stall.release();
        waiter.join();
        EXPECT_EQ(waited, EGL_CONDITION_SATISFIED_KHR) << type;
        EXPECT_EQ(fake::liveSyncs(), 0) << type;
    }
}

TEST_F(GltSyncs, NullStaleAndFailedSyncsFail) {
    EGLSyncKHR stale = create();
    gl.eglDestroySyncKHR(gl.display, stale);
    EGLint value = 0;
    for (EGLSyncKHR sync : {EGL_NO_SYNC_KHR, stale}) {
        EXPECT_FALSE(gl.eglDestroySyncKHR(gl.display, sync));
        EXPECT_FALSE(gl.eglSignalSyncKHR(gl.display, sync, EGL_SIGNALED_KHR));
        EXPECT_FALSE(gl.eglWaitSyncKHR(gl.display, sync, 0));
        EXPECT_FALSE(gl.eglClientWaitSyncKHR(gl.display, sync, 0, 0));
        EXPECT_FALSE(gl.eglGetSyncAttribKHR(gl.display, sync, EGL_SYNC_STATUS_KHR, &value));
    }
    EXPECT_EQ(gl.eglDupNativeFenceFDANDROID(gl.display, EGL_NO_SYNC_KHR),
              EGL_NO_NATIVE_FENCE_FD_ANDROID);

    gl.frameOfQueries();
    fake::fail("eglCreateSyncKHR", EGL_BAD_ATTRIBUTE);
    EXPECT_EQ(create(), EGL_NO_SYNC_KHR);
}

}  // namespace
}  // namespace test
