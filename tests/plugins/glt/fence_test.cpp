// The proxies of GL fences.

#include <semaphore>

#include "tests/plugins/glt/fixture.h"

namespace test {
namespace {

class GltFences : public testing::Test {
protected:
    GltFences() : context(gl.useThreadedContext()) { fake::clearCalls(); }

    GLsync fence() const { return gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0); }

    GLint status(GLsync sync) const {
        GLint value = 0;
        gl.glGetSynciv(sync, GL_SYNC_STATUS, 1, nullptr, &value);
        return value;
    }

    Glt gl;
    const EGLContext context;
};

std::vector<std::string_view> namesOfCalls(std::initializer_list<std::string_view> among) {
    std::vector<std::string_view> names;
    for (const fake::Call& call : fake::calls()) {
        if (std::ranges::count(among, call.name) != 0) names.push_back(call.name);
    }
    return names;
}

// Nothing waits while the worker is blocked. The waits on the calling thread, and the calls on the
// worker, are then given the driver's fence.
TEST_F(GltFences, AProxyStandsForTheDriversFenceWithoutWaiting) {
    GLsync sync = nullptr;
    gl.whileStalled([&] {
        sync = fence();
        EXPECT_EQ(status(sync), GL_UNSIGNALED);
        EXPECT_EQ(gl.glClientWaitSync(sync, 0, 0), GLenum{GL_TIMEOUT_EXPIRED});
        EXPECT_TRUE(gl.glIsSync(sync));
        gl.glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
    });
    EXPECT_EQ(gl.glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED),
              GLenum{GL_ALREADY_SIGNALED});
    status(sync);
    gl.whileStalled([&] { gl.glDeleteSync(sync); });

    const fake::Call made = fake::lastCall("glFenceSync");
    EXPECT_EQ(made.thread_name, kWorker);
    for (const char* name : {"glWaitSync", "glDeleteSync", "glClientWaitSync", "glGetSynciv"}) {
        const fake::Call call = fake::lastCall(name);
        EXPECT_EQ(call.args[0], made.result) << name;
        EXPECT_EQ(call.thread_name == kWorker, name == std::string_view("glWaitSync") ||
                                                   name == std::string_view("glDeleteSync"))
            << name;
    }
    EXPECT_THAT(namesOfCalls({"glFenceSync", "glFlush", "glWaitSync", "glDeleteSync"}),
                testing::ElementsAre("glFenceSync", "glFlush", "glWaitSync", "glDeleteSync"));
}

TEST_F(GltFences, AnotherThreadWaitsForTheFenceToBeMadeWithinItsTimeOut) {
    fake::Stall stall("glFenceSync");
    const GLsync sync = fence();
    onAnotherThread([&] {
        gl.useNewContext(3, context);
        EXPECT_EQ(gl.glClientWaitSync(sync, 0, 1000), GLenum{GL_TIMEOUT_EXPIRED});
        stall.release();
        EXPECT_EQ(gl.glClientWaitSync(sync, 0, GL_TIMEOUT_IGNORED), GLenum{GL_ALREADY_SIGNALED});
    });
    EXPECT_EQ(fake::lastCall("glClientWaitSync").args[0], fake::lastCall("glFenceSync").result);
}

TEST_F(GltFences, AnotherThreadsDeletionOvertakesNeitherTheMakingNorAQueuedWait) {
    gl.whileStalled([&] {
        const GLsync sync = fence();
        gl.glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
        onAnotherThread([&] {
            gl.eglGetError();
            gl.glDeleteSync(sync);
            EXPECT_FALSE(gl.glIsSync(sync));
        });
    });
    EXPECT_THAT(namesOfCalls({"glFenceSync", "glWaitSync", "glDeleteSync"}),
                testing::ElementsAre("glFenceSync", "glWaitSync", "glDeleteSync"));
    EXPECT_EQ(fake::lastCall("glDeleteSync").args[0], fake::lastCall("glFenceSync").result);
}

// A thread in direct mode makes a fence and deletes it as soon as another thread's wait on it has
// returned; that wait is still queued, and must reach the driver first.
TEST_F(GltFences, ADirectThreadsDeletionOvertakesNoWaitQueuedOnAnotherThread) {
    GLsync sync = nullptr;
    std::binary_semaphore made(0);
    std::binary_semaphore waited(0);
    gl.whileStalled([&] {
        std::thread direct([&] {
            gl.useNewContext(3, context);
            sync = fence();
            made.release();
            waited.acquire();
            gl.glDeleteSync(sync);
            EXPECT_FALSE(gl.glIsSync(sync));
        });
        made.acquire();
        gl.glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
        waited.release();
        direct.join();
    });
    EXPECT_NE(fake::lastCall("glFenceSync").thread_name, kWorker);
    EXPECT_THAT(namesOfCalls({"glFenceSync", "glWaitSync", "glDeleteSync"}),
                testing::ElementsAre("glFenceSync", "glWaitSync", "glDeleteSync"));
    for (const char* name : {"glWaitSync", "glDeleteSync"}) {
        EXPECT_EQ(fake::lastCall(name).args[0], fake::lastCall("glFenceSync").result) << name;
    }
}

// Its return tells the application that the fence has completed. The driver gives the application
// a moment to return before it does.
TEST_F(GltFences, FinishingAnNvFenceWaitsForTheDriver) {
    std::binary_semaphore returned(0);
    bool returned_first = false;
    fake::on("glFinishFenceNV", [&](fake::Call&) -> Bits {
        returned_first = returned.try_acquire_for(std::chrono::milliseconds(200));
        return 0;
    });
    gl.glFinishFenceNV(1);
    returned.release();
    gl.drain();
    EXPECT_FALSE(returned_first);
}

// A request that the driver refuses gets its answer and its error, and a handle that is no proxy
// goes to the driver as it is.
TEST_F(GltFences, ARefusedRequestAndAForeignHandleReachTheDriver) {
    fake::fail("glFenceSync", GL_INVALID_ENUM);
    EXPECT_EQ(gl.glFenceSync(0, 0), nullptr);
    const auto foreign = reinterpret_cast<GLsync>(uintptr_t{12345});
    gl.glClientWaitSync(foreign, 0, 0);
    gl.glDeleteSync(foreign);
    gl.glObjectPtrLabel(foreign, 0, "");
    gl.drain();
    for (const char* name : {"glClientWaitSync", "glDeleteSync", "glObjectPtrLabel"}) {
        EXPECT_EQ(fake::lastCall(name).args[0], 12345U) << name;
    }
}

}  // namespace
}  // namespace test
