// The driver's EGL debug output, whose calls the worker makes in threaded mode.

#include "tests/plugins/glt/fixture.h"
#include "tests/support/egl_debug_listener.h"

namespace test {
namespace {

using testing::ElementsAre;

// The program's callback hears of each refusal once, on the thread that made the call and with its
// labels, before the call returns, in either mode.
TEST(GltEglDebug, TellsTheProgramOfRefusalsOnTheCallingThread) {
    const auto thread_label = reinterpret_cast<EGLLabelKHR>(0x7ead);
    const auto context_label = reinterpret_cast<EGLLabelKHR>(0xc0);
    for (const bool threaded : {true, false}) {
        const Glt gl;
        const EGLContext context = threaded ? gl.useThreadedContext() : gl.useNewContext();
        EglDebugListener listener(gl);
        EGLAttrib callback = 0;
        EXPECT_TRUE(listener.query(EGL_DEBUG_CALLBACK_KHR, &callback));
        EXPECT_EQ(callback, EglDebugListener::callback());
        listener.label(gl.display, EGL_OBJECT_THREAD_KHR, nullptr, thread_label);
        listener.label(gl.display, EGL_OBJECT_CONTEXT_KHR, context, context_label);
        fake::fail("eglQueryContext", EGL_BAD_ATTRIBUTE);

        const auto heard = listener.hearDuring([&] {
            EGLint value = 0;
            EXPECT_FALSE(gl.eglQueryContext(gl.display, context, EGL_WIDTH, &value));
        });
        EXPECT_THAT(heard, ElementsAre(EglDebugListener::Heard{EGL_BAD_ATTRIBUTE, "eglQueryContext",
                                                               thread_label, context_label, true}));
        EXPECT_EQ(fake::lastCall("eglQueryContext").thread_name == kWorker, threaded);
    }
}

// The program hears nothing of what the plugin's move between modes asks the driver: whether the
// surfaces are still there, and the binding of each thread. Neither move is the program's call.
TEST(GltEglDebug, TellsTheProgramNothingOfItsOwnCalls) {
    for (const auto& [refused, error] : {std::pair("eglQuerySurface", EGL_BAD_SURFACE),
                                         std::pair("eglMakeCurrent", EGL_BAD_ACCESS)}) {
        const Glt gl;
        gl.useThreadedContext();
        EglDebugListener listener(gl);
        fake::fail(refused, error);
        const auto heard = listener.hearDuring([&] {
            gl.frameOfQueries();
            gl.drain();
        });
        EXPECT_THAT(fake::calls(refused), testing::Not(testing::IsEmpty())) << refused;
        EXPECT_THAT(heard, testing::IsEmpty()) << refused;
        fake::on(refused, {});
    }
}

}  // namespace
}  // namespace test
