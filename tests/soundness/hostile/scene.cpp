/*
 * Sets up the GL state that a test's call runs in, and shows after each test that drawing still
 * works. Hostile::start makes a context and builds the program; a Scene made while that context is
 * current takes the program and binds its objects around it. Client memory comes from zone(), a
 * single block that fills the scene's buffer and that use() uploads from and reads back into.
 * TearDown draws on a new context and looks for a green pixel.
 */
#include "tests/soundness/hostile/scene.h"

#include <gmock/gmock.h>
#include <sys/mman.h>

#include <cstring>

namespace soundness {
namespace {

constexpr size_t kZoneSize = 64 << 10;
constexpr size_t kGuardSize = size_t{1} << 30;

constexpr char kVertexShader[] = R"(#version 300 es
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 shift;
void main() { gl_Position = vec4(position + shift, 0.0, 1.0); })";

constexpr char kFragmentShader[] = R"(#version 300 es
uniform highp vec4 color;
out highp vec4 result;
void main() { result = color; })";

// They cover the viewport.
constexpr GLfloat kCorners[] = {-1, -1, 3, -1, -1, 3};

void* mapZone() {
    void* guard = mmap(nullptr, kZoneSize + 2 * kGuardSize, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    void* zone = static_cast<char*>(guard) + kGuardSize;
    // A failed mmap ends up here too: its result of -1 plus 1 GiB is not on a page boundary, which
    // mprotect refuses. A guard of 1 GiB keeps a good zone aligned.
    TAVI::test::require(mprotect(zone, kZoneSize, PROT_READ | PROT_WRITE) == 0, "mapping the zone");
    return zone;
}

}  // namespace

// The memory is mapped once, and each call clears it again, also under pointers handed out before.
void* zone() {
    static void* const memory = mapZone();
    return std::memset(memory, 0, kZoneSize);
}

Scene::Scene(GLuint linked_program)
    : program(linked_program), color_location(glGetUniformLocation(program, "color")) {
    glUseProgram(program);
    glGenSamplers(1, &sampler);
    glGenVertexArrays(1, &vertex_array);
    glGenTransformFeedbacks(1, &feedback);
    glGenQueries(1, &query);
    glBeginQuery(GL_ANY_SAMPLES_PASSED, query);
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);

    // With no buffer bound, the pointer below is an address. ES 3 takes one only in the default
    // vertex array, so vertex_array is generated but not bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // The zeros leave each vertex unshifted, so the triangle stays where kCorners puts it.
    glBufferData(GL_ARRAY_BUFFER, kBufferSize, zone(), GL_DYNAMIC_DRAW);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);

    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, kImageSize, kImageSize, kImageSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kImageSize, kImageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kImageSize, kImageSize);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
}

Scene::~Scene() {
    for (const GLenum name : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_IMAGES,
                              GL_UNPACK_IMAGE_HEIGHT}) {
        glPixelStorei(name, 0);
    }
    // Deleting a buffer detaches it only from the vertex array bound at that time, and attribute 1
    // was set in the default one.
    glBindVertexArray(0);
    glDeleteSync(fence);
    glDeleteQueries(1, &query);
    glDeleteTransformFeedbacks(1, &feedback);
    glDeleteVertexArrays(1, &vertex_array);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(1, &volume);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
}

void Scene::use() const {
    const GLubyte indices[] = {0, 1, 2};
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDrawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, zone());
    glBufferSubData(GL_ARRAY_BUFFER, 0, 16, zone());
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, zone());
}

void Hostile::start(int gles_version) {
    const char* thread = std::getenv("EXPECTED_THREAD");
    ASSERT_NE(thread, nullptr);
    // An earlier context is destroyed first, and its program with it, so program_ is out of date
    // until it is built again below.
    context_.emplace(gles_version);
    // `glt` stays in direct mode without the swaps.
    const bool threaded = thread != std::string_view("caller");
    for (int swap = 0; threaded && swap < kSwapsUntilThreaded; ++swap) context_->swap();
    if (gles_version < 3) return;
    witness_.watchCurrentContext();
    EXPECT_THAT(witness_.probe(), testing::StartsWith(thread));
    // From here on the errors that a test provokes are neither counted nor printed.
    glDisable(GL_DEBUG_OUTPUT);
    program_ = TAVI::test::buildProgram(kVertexShader, kFragmentShader);
}

void Hostile::TearDown() {
    start();
    const Scene scene(program_);
    glUniform4f(scene.color_location, 0, 1, 0, 1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    TAVI::test::Pixel pixel = 0;
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    // Green is the bytes 00 FF 00 FF, which a little-endian machine reads as 0xFF00FF00; the
    // initial 0 cannot pass for it.
    EXPECT_EQ(pixel, 0xFF00FF00);
}

}  // namespace soundness
