// Runs on Mesa, bare and through the launcher with `glt` warmed up into threaded mode. Each test
// holds the layer to what the bare driver does where a thread or a context meets another.

#include "tests/soundness/mesa.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using soundness::DriverWitness;
using TAVI::test::buildProgram;
using TAVI::test::HeadlessContext;
using TAVI::test::Pixel;

constexpr Pixel kGreen = 0xFF00FF00;
constexpr int kRounds = 100;

constexpr char kCoveringTriangle[] = R"(#version 300 es
    void main() { gl_Position = vec4(gl_VertexID == 1 ? 3 : -1, gl_VertexID == 2 ? 3 : -1, 0, 1); })";
constexpr char kUniformColour[] = R"(#version 300 es
    uniform highp vec4 colour;
    out highp vec4 result;
    void main() { result = colour; })";

// The thread that is to run the calls of a context: "caller" bare, "glt" through the layer.
std::string expectedThread() {
    const char* thread = std::getenv("EXPECTED_THREAD");
    return thread ? thread : "";
}

struct Witnessed {
    DriverWitness witness;
};

// A context on the calling thread, whose calls the driver gets where the run expects them. The
// witness outlives it.
class Context : private Witnessed, public HeadlessContext {
public:
    explicit Context(EGLContext share = EGL_NO_CONTEXT) : HeadlessContext(3, share) {
        witness.watchCurrentContext();
        const std::string thread = witness.probe();
        EXPECT_TRUE(thread.starts_with(expectedThread())) << thread;
    }

    Pixel centre() const {
        const std::vector<Pixel> pixels = readPixels();
        return pixels[pixels.size() / 2 + kDefaultSize / 2];
    }
};

// Lets one thread go on once another has got somewhere. The threads' GL work is ordered by GL.
class Baton {
public:
    void pass(int round) {
        const std::lock_guard lock(mutex_);
        round_ = round;
        changed_.notify_all();
    }

    void await(int round) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return round_ >= round; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int round_ = -1;
};

struct Messages {
    int count = 0;
    pid_t thread = 0;
};

void GL_APIENTRY countMessage(GLenum /*source*/, GLenum /*type*/, GLuint /*id*/,
                              GLenum /*severity*/, GLsizei /*length*/, const GLchar* /*message*/,
                              const void* messages) {
    auto* seen = static_cast<Messages*>(const_cast<void*>(messages));
    ++seen->count;
    seen->thread = gettid();
}

// The program may free what its callback uses as soon as the call that raised a message returns.
TEST(GltOnMesa, ASynchronousDebugCallbackHasEachMessageBeforeTheCallReturns) {
    const Context context;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    for (int round = 0; round < kRounds; ++round) {
        auto messages = std::make_unique<Messages>();
        glDebugMessageCallback(countMessage, messages.get());
        glEnable(GL_TEXTURE_2D);  // no capability of GLES 3
        ASSERT_EQ(messages->count, 1) << round;
        ASSERT_EQ(messages->thread, gettid());
        glDebugMessageCallback(nullptr, nullptr);
    }
}

// A compile in one context, followed by glFinish, is complete for the other.
TEST(GltOnMesa, GlFinishCompletesAContextsWorkForTheOthersOfItsShareGroup) {
    const Context first;
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    Baton finished;
    Baton checked;
    std::thread other([&] {
        const Context second(first.context());
        for (int round = 0; round < kRounds; ++round) {
            finished.await(round);
            GLint compiled = -1;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
            EXPECT_EQ(compiled, round % 2 == 0 ? GL_TRUE : GL_FALSE) << round;
            checked.pass(round);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        const char* source = round % 2 == 0 ? kCoveringTriangle : "#version 300 es\n broken";
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glFinish();
        finished.pass(round);
        checked.await(round);
    }
    other.join();
}

// Each query answers what the calls before it made, also while the worker may still run them.
TEST(GltOnMesa, ProgramQueriesAnswerAfterTheCallsBeforeThem) {
    const Context context;
    GLuint program = buildProgram(kCoveringTriangle, kUniformColour);
    glUseProgram(program);
    const GLint colour = glGetUniformLocation(program, "colour");
    for (int round = 0; round < kRounds; ++round) {
        glUniform4f(colour, static_cast<GLfloat>(round), 0, 0, 1);
        GLfloat value[4] = {};
        glGetUniformfv(program, colour, value);
        ASSERT_EQ(value[0], static_cast<GLfloat>(round));
    }
    glDeleteProgram(program);
    GLint deleted = GL_FALSE;
    glGetProgramiv(program, GL_DELETE_STATUS, &deleted);
    EXPECT_EQ(deleted, GL_TRUE);

    program = buildProgram(kCoveringTriangle, kUniformColour);
    glUseProgram(program);
    glDeleteProgram(program);
    glUseProgram(0);  // frees it
    EXPECT_EQ(glGetUniformLocation(program, "colour"), -1);
}

// A name that one thread binds without generating it is taken for every context of the group.
TEST(GltOnMesa, NoThreadIsGivenANameThatAnotherHasBound) {
    const Context first;
    Baton bound;
    Baton generated;
    GLuint made = 0;
    std::thread other([&] {
        const Context second(first.context());
        for (int round = 0; round < kRounds; ++round) {
            bound.await(round);
            glGenBuffers(1, &made);
            generated.pass(round);
        }
    });
    GLuint chosen = 0;
    glGenBuffers(1, &chosen);
    for (int round = 0; round < kRounds; ++round) {
        ++chosen;  // the name that the driver would hand out next
        glBindBuffer(GL_ARRAY_BUFFER, chosen);
        bound.pass(round);
        generated.await(round);
        ASSERT_NE(made, chosen) << round;
        chosen = made;
    }
    other.join();
}

// An extension function that the layer does not know changes the calling thread's context.
TEST(GltOnMesa, AnUnknownFunctionActsOnTheCallersContextInOrder) {
    const Context context;
    using BlendColor = void(GL_APIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat);
    auto* blend_color = reinterpret_cast<BlendColor>(eglGetProcAddress("glBlendColorEXT"));
    ASSERT_NE(blend_color, nullptr);
    const GLuint program = buildProgram(kCoveringTriangle, kUniformColour);
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "colour"), 1, 1, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
    blend_color(0, 1, 0, 1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(context.centre(), kGreen);
}

// The forking thread holds its context in the child, where the worker is not.
TEST(GltOnMesa, AForkedChildMakesTheParentsContextCurrent) {
    const Context context;
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const bool made = eglMakeCurrent(TAVI::test::headlessDisplay(), context.surface(),
                                         context.surface(), context.context());
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        _exit(made && context.centre() == kGreen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(context.centre(), kGreen);
}

}  // namespace
