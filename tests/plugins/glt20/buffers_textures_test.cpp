// Which thread uploads, and that a direct call never overtakes a record.

#include <numeric>
#include <vector>

#include "tests/plugins/glt20/engine.h"

namespace glt20_test {
namespace {

constexpr GLuint kWords[4] = {1, 2, 3, 4};

// An image of `size` by `size` pixels, at most kLargestUpdate. One of 64 KiB, the largest, is
// uploaded directly while nothing uses the texture, and copied otherwise; a smaller one is always
// copied.
constexpr GLsizei kLargestUpdate = 128;
void updateTexture(const Engine& gl, GLsizei size = kLargestUpdate) {
    static const std::vector<GLuint> pixels(kLargestUpdate * kLargestUpdate);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE,
                       pixels.data());
}

void updateBuffer(const Engine& gl, GLenum target = GL_ARRAY_BUFFER) {
    gl.glBufferSubData(target, 0, sizeof kWords, kWords);
}

void mapBuffer(const Engine& gl, GLbitfield access) {
    EXPECT_TRUE(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 4, GL_MAP_WRITE_BIT | access));
    EXPECT_TRUE(gl.glUnmapBuffer(GL_ARRAY_BUFFER));
}

TEST(Glt20Uploads, AreDirectOnlyWhileNothingRecordedCanUseTheObject) {
    const struct {
        const char* function;
        void (*upload)(const Engine&);
        bool ever_direct = true;
    } uploads[] = {
        {"glTexSubImage2D", [](const Engine& gl) { updateTexture(gl); }},
        // Its flush and fence would cost more than the copy.
        {"glTexSubImage2D", [](const Engine& gl) { updateTexture(gl, 64); }, false},
        {"glBufferSubData", [](const Engine& gl) { updateBuffer(gl); }},
        {"glUnmapBuffer", [](const Engine& gl) { mapBuffer(gl, 0); }},
        {"glBufferData",
         [](const Engine& gl) { gl.glBufferData(GL_ARRAY_BUFFER, 16, kWords, GL_DYNAMIC_DRAW); }},
    };
    const struct {
        const char* what;
        void (*before)(const Engine&);
        const char* thread;
    } cases[] = {
        {"a uniform", [](const Engine& gl) { gl.glUniform1i(0, 0); }, "a"},
        {"a texture parameter",
         [](const Engine& gl) { gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0); }, "b"},
        {"a queued draw", [](const Engine& gl) { gl.draw(); }, "b"},
        {"a replayed draw", [](const Engine& gl) { gl.draw(), gl.glGetError(); }, "b"},
        {"a wait for a fence",
         [](const Engine& gl) {
             gl.glWaitSync(gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), 0, GL_TIMEOUT_IGNORED);
         },
         "b"},
    };
    const Engine gl;
    gl.newTexture();
    gl.newBuffer(GL_ARRAY_BUFFER, sizeof kWords);
    for (const auto& [function, upload, ever_direct] : uploads) {
        for (const auto& [what, before, thread] : cases) {
            gl.startQuietFrame();
            before(gl);
            upload(gl);
            gl.glFinish();
            EXPECT_EQ(threadsOf(function), ever_direct ? thread : "b")
                << function << " after " << what << (ever_direct ? "" : ", a small image");
        }
    }
}

TEST(Glt20Uploads, FirstStorageIsDirectAndTheBackEndWaitsForItsFence) {
    const Engine gl;
    {
        const fake::Stall stall;
        gl.draw();
        gl.newBuffer(GL_ARRAY_BUFFER, sizeof kWords, kWords);
        gl.newTextureUploadedHere();
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        EXPECT_EQ(threadsOf("glTexParameteri"), "a");
        updateTexture(gl);
    }
    gl.glFinish();
    EXPECT_EQ(threadsOf("glBufferData") + threadsOf("glTexImage2D") + threadsOf("glTexSubImage2D"),
              "aaa");
    EXPECT_EQ(threadsOf("glBindBuffer"), "abb");
    EXPECT_EQ(threadsOf("eglCreateSyncKHR") + threadsOf("eglWaitSyncKHR"), "aabb");
    EXPECT_EQ(fake::liveSyncs(), 0U);
}

// The first update of a frame, while the back end is still in the last one: an image small enough
// to copy goes after it, a larger one waits for the last swap's fence and is uploaded at once. A
// regression hangs in the first case.
TEST(Glt20Uploads, WaitForTheLastSwapsFenceOnlyWithAnImageTooLargeToCopy) {
    const std::vector<GLuint> large(512 * 256);
    for (const bool too_large : {false, true}) {
        const Engine gl;
        gl.newTexture();
        fake::Stall stall("eglSwapBuffers");
        gl.draw();
        gl.swap();
        fake::clearCalls();
        const GLsizei width = too_large ? 512 : 1;
        const GLsizei height = too_large ? 256 : 1;
        const auto update = [&] {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                               too_large ? large.data() : kWords);
        };
        if (too_large) {
            expectWaits(stall, update);
        } else {
            update();
            stall.release();
        }
        gl.glFinish();
        EXPECT_EQ(threadsOf("glTexSubImage2D"), too_large ? "a" : "b") << too_large;
        // Only a direct upload has the second context wait for the fence.
        EXPECT_EQ(threadsOf("eglWaitSyncKHR").find('a') != std::string::npos, too_large);
    }
}

TEST(Glt20Uploads, NobodyWaitsOnAFenceThatCouldNotBeMade) {
    const Engine gl;
    fake::fail("eglCreateSyncKHR", EGL_BAD_ALLOC);
    gl.newTextureUploadedHere();
    EXPECT_EQ(threadsOf("glFinish"), "a");
    gl.swap();
    updateTexture(gl);
    gl.glFinish();
    EXPECT_EQ(threadsOf("glTexSubImage2D"), "b");
    EXPECT_THAT(fake::calls("eglWaitSyncKHR"), IsEmpty());
}

TEST(Glt20Uploads, AttachedTexturesAndRepeatedImagesAreUploadedByTheBackEnd) {
    const Engine gl;
    const std::vector<GLuint> pixels(256 * 256);
    const GLuint texture = gl.newTexture(256, pixels.data());
    gl.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
    gl.glFinish();
    EXPECT_EQ(threadsOf("glTexImage2D"), "aab");

    gl.useNewContext(3, gl.context);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 1);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.makeCurrent(gl.context);
    gl.startQuietFrame();
    updateTexture(gl);
    gl.glFinish();
    EXPECT_EQ(threadsOf("glTexSubImage2D"), "b");
}

// A call without an image only allocates: it is queued whatever its size, where an image too large
// to copy has the call wait. A regression hangs.
TEST(Glt20Uploads, AnAllocationWithoutAnImageIsQueued) {
    const Engine gl;
    gl.newTexture();
    fake::Stall stall;
    gl.draw();
    gl.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    stall.release();
    gl.glFinish();
    EXPECT_EQ(threadsOf("glTexImage2D"), "bb");
}

// While a texture may be in use the back end uploads to it, in order. A small image is copied at
// the call, with every byte that the unpack parameters have the driver read; a large one, or one
// whose reading the mirror cannot tell, is waited for.
TEST(Glt20Uploads, ASmallImageForATextureInUseIsCopiedWithAllThatTheDriverReads) {
    const struct {
        EGLint version;
        GLint alignment, row_length, skip_rows;
        GLsizei width, height;
        size_t copied;  // 0: the call waits instead
    } cases[] = {
        {3, 4, 0, 0, 3, 2, 12 + 9},      // each row padded to the alignment but the last
        {3, 1, 0, 0, 3, 2, 9 + 9},       // rows packed
        {3, 4, 5, 1, 3, 2, 2 * 16 + 9},  // a row of 5 pixels, the first skipped
        {2, 4, 5, 0, 3, 2, 0},           // a GLES 2.0 driver may have refused the row length
        {3, 4, 0, 0, 300, 300, 0},       // more than a copy is worth
    };
    const Engine gl;
    std::vector<GLubyte> pixels(300 * 300 * 3);
    for (const auto& [version, alignment, row_length, skip_rows, width, height, copied] : cases) {
        gl.useNewContext(version);
        gl.newTexture();
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
        gl.draw();
        std::iota(pixels.begin(), pixels.end(), GLubyte{1});
        const std::vector<GLubyte> original = pixels;
        fake::capture("glTexSubImage2D", 8, std::max<size_t>(copied, 1));
        const auto upload = [&] {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE,
                               pixels.data());
        };
        {
            fake::Stall stall;
            if (copied == 0) {
                expectWaits(stall, upload);
            } else {
                upload();
                std::ranges::fill(pixels, 0);
            }
        }
        gl.glFinish();
        const fake::Call call = fake::lastCall("glTexSubImage2D");
        EXPECT_TRUE(onBackend(call)) << width;
        if (copied != 0) {
            EXPECT_EQ(call.pointee<GLubyte>(8),
                      std::vector(original.begin(), original.begin() + copied))
                << row_length;
        }
        fake::clearCalls();
    }
}

// Before GLES 3 pixel buffers come with an extension. A driver without it has refused the binds,
// and reads and writes the application's memory.
TEST(Glt20Uploads, PixelBuffersAreTakenForSureOnlyFromGles3On) {
    for (const EGLint version : {2, 3}) {
        const Engine gl(version);
        gl.newTexture();
        gl.newBuffer(GL_PIXEL_UNPACK_BUFFER, sizeof kWords);
        gl.newBuffer(GL_PIXEL_PACK_BUFFER, sizeof kWords);
        gl.startQuietFrame();
        updateTexture(gl);
        gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        const std::string awaited = version < 3 ? "b" : "";
        EXPECT_EQ(threadsOf("glTexSubImage2D"), awaited) << "GLES " << version;
        EXPECT_EQ(threadsOf("glReadPixels"), awaited) << "GLES " << version;
    }
}

TEST(Glt20Uploads, QueuedBufferDataIsDeliveredAsItWasAtTheCall) {
    const Engine gl;
    gl.newBuffer(GL_ARRAY_BUFFER, 0);
    for (const size_t size : {984, 985}) {
        std::vector<uint8_t> bytes(size, 1);
        fake::capture("glBufferData", 2, size);
        fake::capture("glBufferSubData", 3, size);
        {
            const fake::Stall stall;
            gl.draw();
            gl.glBufferData(GL_ARRAY_BUFFER, size, bytes.data(), GL_STREAM_DRAW);
            std::ranges::fill(bytes, 2);
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
            std::ranges::fill(bytes, 3);
        }
        gl.glFinish();
        EXPECT_EQ(fake::lastCall("glBufferData").pointee<uint8_t>(2),
                  std::vector<uint8_t>(size, 1));
        EXPECT_EQ(fake::lastCall("glBufferSubData").pointee<uint8_t>(3),
                  std::vector<uint8_t>(size, 2));
    }
    fake::capture("glBufferSubData", 3, nullptr);
    for (const GLsizeiptr size : {GLsizeiptr{-1}, GLsizeiptr{4096}, (GLsizeiptr{1} << 32) + 4}) {
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, size, kWords);
        EXPECT_EQ(gl.glGetError(), GLenum{GL_INVALID_VALUE});
    }
}

TEST(Glt20Uploads, AnUnsynchronizedMapIsDirectUnlessTheBufferHasQueuedWork) {
    const Engine gl;
    gl.newBuffer(GL_ARRAY_BUFFER, sizeof kWords);
    gl.draw();
    mapBuffer(gl, GL_MAP_UNSYNCHRONIZED_BIT);
    mapBuffer(gl, GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    gl.glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STREAM_DRAW);
    mapBuffer(gl, GL_MAP_UNSYNCHRONIZED_BIT);
    gl.glCopyBufferSubData(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER, 0, 8, 8);
    mapBuffer(gl, GL_MAP_UNSYNCHRONIZED_BIT);
    mapBuffer(gl, GL_MAP_UNSYNCHRONIZED_BIT);
    EXPECT_EQ(threadsOf("glMapBufferRange"), "abbba");
    EXPECT_EQ(threadsOf("glUnmapBuffer"), "abbba");
}

TEST(Glt20Uploads, GoToTheElementBufferOfTheCurrentVertexArray) {
    const Engine gl;
    const GLuint zeros[4] = {};
    gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER, sizeof zeros, zeros);
    gl.glBindVertexArray(gl.gen(gl.glGenVertexArrays));
    const GLuint other = gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER, sizeof zeros, zeros);
    gl.glBindVertexArray(0);
    gl.startQuietFrame();
    updateBuffer(gl, GL_ELEMENT_ARRAY_BUFFER);
    EXPECT_EQ(threadsOf("glBufferSubData"), "a");

    gl.glBindBuffer(GL_ARRAY_BUFFER, other);
    EXPECT_EQ(*static_cast<GLuint*>(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT)),
              0U);
}

TEST(Glt20Uploads, ADeletedNameIsBoundAnewOnlyAfterItsDeletion) {
    const Engine gl;
    const GLuint texture = gl.newTexture();
    gl.glDeleteTextures(1, &texture);
    fake::Stall stall("glDeleteTextures");
    expectWaits(stall, [&] { gl.glBindTexture(GL_TEXTURE_2D, texture); });
    EXPECT_TRUE(gl.glIsTexture(texture));
}

}  // namespace
}  // namespace glt20_test
