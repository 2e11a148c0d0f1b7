// Loading, threads and the ways to end. Much of this is for the sanitizers to judge.

#include <cstdlib>
#include <latch>

#include "tests/plugins/glt20/engine.h"

namespace glt20_test {
namespace {

TEST(Glt20Plugin, IsEnabledBySettingOrPropertyButNeverInTheZygote) {
    const struct {
        const char* program;
        const char* setting;
        const char* test_app;
        bool enabled;
    } cases[] = {
        {"app", "libTAVI_glt20=enable", "", true},
        {"app", "libTAVI_glt20=Enable", "", false},
        {"app", "glt=enable", "app", true},
        {"app", "glt=enable", "App", false},
        {"zygote64", "libTAVI_glt20=enable", "zygote64", false},
    };
    for (const auto& [program, setting, test_app, enabled] : cases) {
        test::Setup setup = engineSetup();
        setup.program = program;
        setup.settings = setting;
        setup.properties["persist.glt.testapp"] = test_app;
        EXPECT_EQ(test::Layer(setup).isPluginLoaded("libTAVI_glt20"), enabled) << setting;
    }
}

TEST(Glt20Plugin, RefusesABorrowedThreadWord) {
    const test::Layer layer({.plugins = {"libTAVI_glt20"}, .borrowed_word = true});
    EXPECT_FALSE(layer.isPluginLoaded("libTAVI_glt20"));
    EXPECT_THAT(layer.device.log(), testing::Contains(testing::StartsWith("E/libTAVI_glt20: ")));
}

TEST(Glt20Plugin, SurvivesBeingNamedTwice) {
    const Engine gl(3, {.plugins = {"libTAVI_glt20", "libTAVI_glt20"}});
    gl.glFinish();
    EXPECT_EQ(threadsOf("glFinish"), "b");
}

// A thread whose first call to the engine is a GL call has the engine make its state then, and
// with no context current the driver takes each call on that thread: one of each kind of recorder.
// The layer's own question makes the thread's object, which a GL entry point needs.
TEST(Glt20Threads, AThreadWhoseFirstEngineCallIsAGlCallReachesTheDriver) {
    const Engine gl;
    std::thread([&] {
        ASSERT_TRUE(gl.isPluginLoaded("libTAVI_glt20"));
        const GLfloat values[4] = {};
        GLuint buffer = 0;
        gl.glFrontFace(GL_CW);
        gl.glUniform4fv(0, 1, values);
        gl.glGenBuffers(1, &buffer);
        gl.glClear(0);
    }).join();
    for (const char* name : {"glFrontFace", "glUniform4fv", "glGenBuffers", "glClear"}) {
        EXPECT_EQ(threadsOf(name), "a") << name;
    }
}

TEST(Glt20Threads, AContextMovesOnFromAThreadThatExitsWithWorkQueued) {
    const Engine gl;
    const GLuint array = gl.gen(gl.glGenVertexArrays);
    gl.makeCurrent(EGL_NO_CONTEXT);
    for (int i = 0; i < 3; ++i) {
        std::thread([&] {
            ASSERT_TRUE(gl.makeCurrent(gl.context));
            gl.swap();
            gl.glBindVertexArray(array);
        }).join();
    }
    EXPECT_THAT(argumentsOf("glBindVertexArray", 0),
                testing::AllOf(SizeIs(3), testing::Each(testing::AllOf(testing::Ne(array),
                                                                       testing::Ne(~0U)))));
    EXPECT_EQ(fake::liveSyncs(), 0U);
    EXPECT_TRUE(gl.makeCurrent(gl.context));
}

TEST(Glt20Threads, TwoContextsOfOneShareGroupWorkSideBySide) {
    const Engine gl;
    fake::setRecording(false);
    const GLuint common = gl.newBuffer(GL_ARRAY_BUFFER, 64);
    const auto work = [&] {
        EGLContext context = gl.useNewContext(3, gl.context);
        const GLuint query = gl.gen(gl.glGenQueries);
        for (int frame = 0; frame < 100; ++frame) {
            const GLuint program = gl.glCreateProgram();
            const GLuint texture = gl.newTexture();
            const GLuint buffer = gl.newBuffer(GL_ARRAY_BUFFER, 64);
            EXPECT_TRUE(gl.glIsProgram(program) && gl.glIsTexture(texture) &&
                        gl.glIsBuffer(buffer));
            gl.glBindBuffer(GL_ARRAY_BUFFER, common);
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof frame, &frame);
            gl.glBeginQuery(GL_ANY_SAMPLES_PASSED, query);
            gl.draw();
            gl.glEndQuery(GL_ANY_SAMPLES_PASSED);
            gl.glDeleteProgram(program);
            gl.glDeleteTextures(1, &texture);
            gl.glDeleteBuffers(1, &buffer);
            gl.swap();
        }
        gl.eglDestroyContext(gl.display, context);
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(fake::liveContexts(), 2U);
}

TEST(Glt20Threads, UnloadingEndsTheBackEndAfterItsWork) {
    Engine gl;
    gl.glClear(0);
    gl.close();
    EXPECT_EQ(threadsOf("glClear") + threadsOf("eglReleaseThread"), "bb");
}

// Stands for the driver's exit handler, and for one of the application's.
const test::Layer* exiting = nullptr;

// Stands for one that the driver files as it works, after every one of the engine's.
void aLateExitHandler() {
    if (fake::calls("glClear").empty()) _exit(2);
}

void afterTheEnginesExitHandler() {
    bool ok = fake::calls("glClear").size() == 2;
    exiting->glClear(0);
    exiting->glFlush();
    ok = ok && fake::calls("glClear").size() == 3 && exiting->makeCurrent(EGL_NO_CONTEXT);
    if (!ok) _exit(1);
}

TEST(Glt20Threads, ExitBringsEveryBackEndToRestAndLaterCallsStillWork) {
    test::inChildProcess([] {
        test::Layer gl(engineSetup());
        exiting = &gl;
        std::atexit(afterTheEnginesExitHandler);
        gl.useNewContext();
        gl.glClear(0);

        fake::Stall stall("glFrontFace");
        std::thread([&] {
            gl.useNewContext();
            gl.glFrontFace(GL_CW);
            gl.glClear(0);
            gl.glFlush();
            while (true) pause();
        }).detach();
        stall.waitUntilBlocked();
        // Once this thread's own work has been replayed, only the other back end holds it up.
        std::thread([&] {
            fake::waitForCalls("glClear");
            stall.release();
            while (true) pause();
        }).detach();
        std::atexit(aLateExitHandler);
        std::exit(0);
    });
}

// With a driver that files an exit handler for each context, after the engine has made its first
// back end: the other thread's back end has much to replay when exit() begins.
TEST(Glt20Threads, NoBackEndIsInsideTheDriverWhenItsExitHandlersRun) {
    test::inChildProcess([] {
        const test::Layer gl(engineSetup());
        test::failIfCalledDuringTheDriversExit();
        gl.useNewContext();
        gl.glClear(0);
        static fake::Stall* stall = new fake::Stall("glFrontFace");
        // A back end may replay while its application thread is inside a call.
        static std::latch handed_over(1);
        std::thread([&] {
            gl.useNewContext();
            gl.glFrontFace(GL_CW);
            for (int i = 0; i < 2000; ++i) gl.glClear(0);
            gl.glFlush();
            handed_over.count_down();
            while (true) pause();
        }).detach();
        stall->waitUntilBlocked();
        handed_over.wait();
        // Runs first of all.
        std::atexit([] { stall->release(); });
        std::exit(0);
    });
}

TEST(Glt20Threads, ExitGoesOnWithoutABackEndThatNeverComesBackFromTheDriver) {
    test::inChildProcess([] {
        const test::Layer gl(engineSetup());
        fake::Stall stall("glFrontFace");
        std::thread([&] {
            gl.useNewContext();
            gl.glFrontFace(GL_CW);
            gl.glFlush();
            while (true) pause();
        }).detach();
        stall.waitUntilBlocked();
        std::exit(0);
    });
}

}  // namespace
}  // namespace glt20_test
