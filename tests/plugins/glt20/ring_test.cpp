// The ring, the pacing of frames and frame memory, with the back end stalled.

#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/glt20/engine.h"

namespace glt20_test {
namespace {

// The first buffer after a wait goes over after 4 records, the next after 32, the next after 256,
// the ring's others when 512 fill them.
constexpr GLuint kRecordsBehindTheFirstBuffer = 32 + 256 + 29 * 512;

TEST(Glt20Ring, BlocksWhenFullAndLosesNothing) {
    const Engine gl;
    constexpr GLuint kCapacity = 4 + kRecordsBehindTheFirstBuffer;
    std::vector<GLuint> masks(3 * kCapacity);
    std::iota(masks.begin(), masks.end(), 0);

    fake::Stall stall;
    for (GLuint i = 0; i < kCapacity; ++i) {
        gl.glClear(masks[i]);
        if (i == 128) stall.waitUntilBlocked();  // it has given back all earlier buffers
    }
    expectWaits(stall, [&] { gl.glClear(masks[kCapacity]); });
    for (GLuint i = kCapacity + 1; i < masks.size(); ++i) gl.glClear(masks[i]);
    gl.glFinish();
    EXPECT_EQ(argumentsOf("glClear", 0), masks);
    EXPECT_EQ(fake::lastCall("glClear").thread_name, "glt20_" + std::to_string(gettid()));
}

TEST(Glt20Ring, StaysOneFrameAheadAndFrameMemoryOutlivesItsRecords) {
    const Engine gl;
    std::vector<GLint> values(1000);
    fake::capture("glUniform1iv", 2, sizeof(GLint) * values.size());
    int frames = 0;
    const auto record = [&] {
        std::ranges::fill(values, frames++);
        gl.glUniform1iv(0, values.size(), values.data());
    };

    // Each round begins one arena later.
    for (int round = 0; round < 6; ++round) {
        gl.glFinish();
        fake::Stall stall;
        record();
        gl.swap();
        record();
        expectWaits(stall, [&] { gl.swap(); });
    }
    gl.glFinish();
    int frame = 0;
    for (const fake::Call& call : fake::calls("glUniform1iv")) {
        EXPECT_THAT(call.pointee<GLint>(2), testing::Each(frame++));
    }
    EXPECT_EQ(frame, frames);
    EXPECT_EQ(fake::liveSyncs(), 1U);
}

// Behind a frame of more records than the back end's lead, a swap's wait for the swap before it
// sleeps by a timer of its own; it still ends only once that frame has been replayed.
TEST(Glt20Ring, ASwapBehindALongFrameEndsOnlyOnceThatFrameIsReplayed) {
    const Engine gl;
    constexpr GLuint kFrame = 1500;
    for (GLuint round = 0; round < 4; ++round) {
        gl.glFinish();
        const size_t before = fake::calls("glClear").size();
        fake::Stall stall;
        for (GLuint i = 0; i < kFrame; ++i) gl.glClear(i);
        gl.swap();
        gl.glClear(kFrame);
        expectWaits(stall, [&] { gl.swap(); });
        EXPECT_GE(fake::calls("glClear").size(), before + kFrame) << "round " << round;
    }
}

// A binding between two swaps drops the first one's fence before anything could wait for it, so a
// thread that binds at every frame makes none. Once it swaps without binding, a wait finds none,
// and each swap makes one again.
TEST(Glt20Ring, SwapFencesAreMadeOnlyWhereAWaitCanUseThem) {
    const Engine gl;
    const EGLContext other = gl.createContext();
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_TRUE(gl.makeCurrent(frame % 2 ? other : gl.context));
        gl.draw();
        gl.swap();
    }
    gl.glFinish();
    EXPECT_EQ(fake::calls("eglCreateSyncKHR").size(), 1U);
    EXPECT_EQ(fake::liveSyncs(), 0U);

    fake::clearCalls();
    for (int frame = 0; frame < 4; ++frame) {
        gl.draw();
        gl.swap();
    }
    gl.glFinish();
    EXPECT_EQ(threadsOf("eglCreateSyncKHR"), "bbbb");
    EXPECT_EQ(fake::liveSyncs(), 1U);
}

TEST(Glt20Ring, AThreadThatNeverSwapsReusesItsFrameMemory) {
    const Engine gl;
    std::vector<GLint> values(1 << 18);
    std::set<const GLint*> addresses;
    GLint replayed = 0;
    fake::on("glUniform1iv", [&](fake::Call& call) {
        const GLint* copy = call.arg<const GLint*>(2);
        EXPECT_EQ(copy[0], replayed++);
        addresses.insert(copy);
        return 0;
    });
    for (values[0] = 0; values[0] < 200; ++values[0]) gl.glUniform1iv(0, values.size(), &values[0]);
    gl.glFinish();
    EXPECT_EQ(replayed, 200);
    EXPECT_LT(addresses.size(), 64U);  // MiB
}

TEST(Glt20Ring, TheCommonFrameIsRecordedWithoutAWait) {
    const Engine gl;
    const GLfloat data[512] = {};
    const GLuint array = gl.gen(gl.glGenVertexArrays);
    const GLuint framebuffer = gl.gen(gl.glGenFramebuffers);
    const GLuint texture = gl.newTexture();
    const GLuint mapped = gl.newBuffer(GL_ARRAY_BUFFER, sizeof data);
    const GLuint streamed = gl.newBuffer(GL_ARRAY_BUFFER, sizeof data);

    // The back end is stopped inside each kind of replay in turn, with whatever lock that takes.
    for (const char* stalled : {"glBindTexture", "glBindVertexArray", "glDrawArrays"}) {
        gl.glFinish();
        const fake::Stall stall(stalled);
        for (int draw = 0; draw < 3; ++draw) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl.glBindVertexArray(array);
            gl.glBindTexture(GL_TEXTURE_2D, draw % 2 * texture);
            gl.glUniform4fv(0, 1, data);
            gl.glBindBuffer(GL_ARRAY_BUFFER, streamed);
            gl.glBufferData(GL_ARRAY_BUFFER, sizeof data, draw ? data : nullptr, GL_STREAM_DRAW);
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof data, data);
            gl.glBindBuffer(GL_ARRAY_BUFFER, mapped);
            EXPECT_TRUE(gl.glMapBufferRange(GL_ARRAY_BUFFER, draw * 16, 16,
                                            GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
            gl.glUnmapBuffer(GL_ARRAY_BUFFER);
            gl.draw();
            EXPECT_EQ(gl.integer(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(array));
            gl.glFlush();
            stall.waitUntilBlocked();
        }
        gl.swap();
    }
}

// The first upload of a frame, to a buffer that the last frame used, while the back end is still
// in that frame.
TEST(Glt20Ring, AFrameBeginsWithAnUploadWhileTheLastIsReplayed) {
    const Engine gl;
    const GLfloat data[64] = {};
    gl.newBuffer(GL_ARRAY_BUFFER, sizeof data);
    gl.swap();
    fake::Stall stall("glDrawArrays");
    gl.draw();
    gl.swap();
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof data, data);
    gl.draw();
    gl.glFlush();
    stall.waitUntilBlocked();
    stall.release();
    gl.glFinish();
    EXPECT_EQ(threadsOf("glBufferSubData"), "b");
}

TEST(Glt20Ring, CallsThatChangeAProgramDoNotOvertakeADraw) {
    const Engine gl;
    const std::function<void()> calls[] = {
        [&] { gl.glUniformBlockBinding(1, 0, 0); },
        [&] { gl.glProgramBinary(1, 0, nullptr, 0); },
        [&] { gl.glProgramBinaryOES(1, 0, nullptr, 0); },
        [&] { gl.glValidateProgram(1); },
        [&] { gl.glDeleteProgram(1); },
    };
    for (const std::function<void()>& call : calls) {
        fake::clearCalls();
        gl.draw();
        call();
        const auto named = [](const char* name) { return testing::Field(&fake::Call::name, name); };
        EXPECT_THAT(fake::calls(), ElementsAre(named("glDrawArrays"), testing::_));
    }
}

// The back end needs the share lock to empty the ring, which holds kRecordsBehindTheFirstBuffer
// behind the stalled buffer.
TEST(Glt20Ring, ADirectUploadDoesNotWaitForRoomUnderTheShareLock) {
    const Engine gl;
    for (const GLuint free_records : {0U, 1U}) {
        gl.glFinish();
        fake::Stall stall("glFrontFace");
        gl.glFrontFace(GL_CW);
        gl.glFlush();
        stall.waitUntilBlocked();
        gl.glBindTexture(GL_TEXTURE_2D, gl.gen(gl.glGenTextures));
        for (GLuint i = 1; i < kRecordsBehindTheFirstBuffer - free_records; ++i) {
            gl.glActiveTexture(GL_TEXTURE0);
        }
        expectWaits(stall, [&] { gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1); });
    }
    EXPECT_EQ(threadsOf("glTexStorage2D"), "aa");
}

// A short buffer that its thread then waits for travels with the count that hands it over. Every
// mix of record shapes, up to and past what fits there, arrives whole and in order, with its copies
// and its answer, for threads of their own side by side.
TEST(Glt20Ring, ShortBuffersThatAreWaitedForArriveWholeOnEveryThread) {
    const Engine gl;
    fake::capture("glUniform2iv", 2, 2 * sizeof(GLint));
    fake::on("glCheckFramebufferStatus",
             [](fake::Call& call) { return test::toBits(call.arg<GLenum>(0) ^ 0x5A5A5A5A); });
    constexpr GLuint kThreads = 4;
    constexpr GLuint kRounds = 2 * 27 * 3;
    // Each call as the driver sees it.
    const auto described = [](const fake::Call& call) {
        std::string text(call.name);
        const size_t values = call.name == "glUniform2iv" ? 2 : call.args.size();
        for (size_t position = 0; position < values; ++position) {
            const bool is_float = call.name == "glUniform4f" && position > 0;
            text += ' ' + std::to_string(is_float ? static_cast<GLuint>(call.arg<GLfloat>(position))
                                                  : call.arg<GLuint>(position));
        }
        if (call.name == "glUniform2iv") {
            for (const GLint value : call.pointee<GLint>(2)) text += ' ' + std::to_string(value);
        }
        return text;
    };

    std::vector<std::vector<std::string>> expected(kThreads);
    std::vector<EGLContext> contexts(kThreads);
    std::vector<std::jthread> threads;
    for (GLuint thread = 0; thread < kThreads; ++thread) {
        contexts[thread] = gl.createContext();
        threads.emplace_back([&, thread] {
            ASSERT_TRUE(gl.makeCurrent(contexts[thread]));
            std::vector<std::string>& made = expected[thread];
            for (GLuint round = 0; round < kRounds; ++round) {
                // None to eight records of 8 to 32 bytes, then a question of 8 or 16 bytes: some
                // of these buffers fit the line, some do not.
                for (GLuint call = 0; call < round % 9; ++call) {
                    const GLuint value = thread << 24 | round << 8 | call;
                    switch (round / 27 % 2 == 0 ? 0 : (round + call) % 3) {
                        case 0:
                            gl.glClear(value);
                            made.push_back("glClear " + std::to_string(value));
                            break;
                        case 1:
                            gl.glUniform4f(thread, round, call, 0, 1);
                            made.push_back("glUniform4f " + std::to_string(thread) + ' ' +
                                           std::to_string(round) + ' ' + std::to_string(call) +
                                           " 0 1");
                            break;
                        default: {
                            const GLint values[] = {GLint(value), -GLint(round)};
                            gl.glUniform2iv(thread, 1, values);
                            made.push_back("glUniform2iv " + std::to_string(thread) + " 1 " +
                                           std::to_string(values[0]) + ' ' +
                                           std::to_string(values[1]));
                        }
                    }
                }
                const GLuint question = thread << 16 | round;
                if (round / 9 % 3 == 0) {
                    gl.glFinish();
                    made.emplace_back("glFinish");
                } else if (round / 9 % 3 == 1) {
                    gl.glUniformBlockBinding(thread, round, question);
                    made.push_back("glUniformBlockBinding " + std::to_string(thread) + ' ' +
                                   std::to_string(round) + ' ' + std::to_string(question));
                } else {
                    EXPECT_EQ(gl.glCheckFramebufferStatus(question), question ^ 0x5A5A5A5A);
                    made.push_back("glCheckFramebufferStatus " + std::to_string(question));
                }
            }
            gl.makeCurrent(EGL_NO_CONTEXT);
        });
    }
    threads.clear();

    for (GLuint thread = 0; thread < kThreads; ++thread) {
        std::vector<std::string> seen;
        for (const fake::Call& call : fake::calls()) {
            if (call.context == contexts[thread] && call.name.starts_with("gl")) {
                seen.push_back(described(call));
            }
        }
        EXPECT_EQ(seen, expected[thread]) << "thread " << thread;
    }
}

}  // namespace
}  // namespace glt20_test
