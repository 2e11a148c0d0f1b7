// GLES 3: vertex arrays, streamed and mapped buffers, client memory, instancing, a framebuffer.

#include <cstring>
#include <thread>

#include "tests/desktop/scenes/scene.h"

namespace TAVI::test {
namespace {

constexpr char kVertexShader[] = R"(#version 300 es
    layout(location = 0) in vec2 corner;
    uniform vec4 placement;  // x, y, size, step between instances
    out vec2 coordinate;
    void main() {
        coordinate = corner;
        vec2 origin = placement.xy + vec2(placement.w * float(gl_InstanceID), 0.0);
        gl_Position = vec4(origin + corner * placement.z, 0.0, 1.0);
    })";

constexpr char kFragmentShader[] = R"(#version 300 es
    precision mediump float;
    uniform sampler2D picture;
    in vec2 coordinate;
    out vec4 colour;
    void main() { colour = texture(picture, coordinate); })";

using Quad = std::array<GLfloat, 8>;
constexpr int kCanvasSize = HeadlessContext::kDefaultSize;

Quad quad(int frame) {
    return {0, 0, 1, 0, 0.01f * frame, 1, 1, 1};
}

GLuint makeTexture(int size) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, size, size);
    return texture;
}

void uploadPattern(int seed) {
    auto texels = pattern(seed);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPatternSize, kPatternSize, GL_RGBA, GL_UNSIGNED_BYTE,
                    texels.data());
    poison(texels);
}

// Its objects belong to the context that is current at its construction, and go with it.
class Painter {
public:
    Painter() {
        const GLuint program = buildProgram(kVertexShader, kFragmentShader);
        glUseProgram(program);
        placement_ = glGetUniformLocation(program, "placement");
        glEnableVertexAttribArray(0);

        glGenVertexArrays(1, &vertex_array_);
        glBindVertexArray(vertex_array_);
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), nullptr, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
    }

    void place(std::array<GLfloat, 4> placement) const {
        glUniform4fv(placement_, 1, placement.data());
        poison(placement);
    }

    void drawStreamed(Quad corners, int instances) const {
        bindBuffer();
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof corners, corners.data());
        poison(corners);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, instances);
    }

    void drawMapped(const Quad& corners) const {
        bindBuffer();
        void* memory = glMapBufferRange(GL_ARRAY_BUFFER, 0, sizeof corners, GL_MAP_WRITE_BIT);
        require(memory != nullptr, "glMapBufferRange");
        std::memcpy(memory, corners.data(), sizeof corners);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    static void drawFromClientMemory(Quad corners) {
        GLushort indices[] = {0, 1, 2, 2, 1, 3};
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners.data());
        glDrawElements(GL_TRIANGLES, std::size(indices), GL_UNSIGNED_SHORT, indices);
        poison(corners);
        poison(indices);
    }

private:
    void bindBuffer() const {
        glBindVertexArray(vertex_array_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    }

    GLint placement_ = -1;
    GLuint vertex_array_ = 0;
    GLuint buffer_ = 0;
};

// Shows another context's texture. Made on one thread and played on another: Mesa guards a share
// group's tables with a lock that ThreadSanitizer cannot see, so objects are not made concurrently.
class Viewer {
public:
    Viewer(EGLContext share, GLuint texture) : context_(3, share) {
        glBindTexture(GL_TEXTURE_2D, texture);
        HeadlessContext::release();
    }

    std::string play(GLfloat y) const {
        context_.makeCurrent();
        std::string report = animate(context_, [&](int frame) {
            glClear(GL_COLOR_BUFFER_BIT);
            painter_.place({-1, y, 0.9f, 1});
            painter_.drawStreamed(quad(frame), 2);
        });
        HeadlessContext::release();
        return report;
    }

private:
    HeadlessContext context_;
    Painter painter_;
};

}  // namespace

// Each draw into the canvas follows an update of the texture and the buffer that the last one used.
std::string playShaderScene() {
    const HeadlessContext context(3);
    const Painter painter;
    const GLuint brush = makeTexture(kPatternSize);
    const GLuint canvas = makeTexture(kCanvasSize);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, canvas, 0);

    return animate(context, [&](int frame) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClearColor(0.02f * frame, 0.25f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, brush);
        uploadPattern(frame);
        painter.place({-1, -1, 0.6f, 0.65f});
        painter.drawStreamed(quad(frame), 3);
        uploadPattern(-frame);
        painter.place({-1, 0, 0.9f, 0});
        painter.drawMapped(quad(-frame));

        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, canvas);
        painter.place({-1, -1, 2, 0});
        Painter::drawFromClientMemory(quad(frame / 2));
    });
}

// Two threads draw at once, each in a context of its own, from a texture that a third has made.
std::string playSharedContextScene() {
    const HeadlessContext owner(3);
    const GLuint texture = makeTexture(kPatternSize);
    uploadPattern(1);
    owner.readPixels();  // waits for the upload under every plugin, which glFinish does not

    const Viewer lower(owner.context(), texture);
    const Viewer upper(owner.context(), texture);
    std::string first;
    std::string second;
    {
        const std::jthread one([&] { first = lower.play(-1); });
        const std::jthread two([&] { second = upper.play(0); });
    }
    return first + second;
}

}  // namespace TAVI::test
