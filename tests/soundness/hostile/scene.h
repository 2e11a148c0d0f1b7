#pragma once

#include <gtest/gtest.h>

#include "tests/soundness/mesa.h"

namespace soundness {

// Zeros for GL to read or write: far more than a valid call here needs, far less than a huge count
// says. Any access beyond them faults.
void* zone();

// An object of each kind, bound and ready for a draw from client memory and from a buffer. A scene
// is made for one hostile call, so that the call gets as far into the layer and the driver as it
// can.
struct Scene {
    static constexpr GLsizei kBufferSize = 256;
    static constexpr GLsizei kImageSize = 4;

    explicit Scene(GLuint linked_program);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Valid calls that make the layer act on what it believes the state to be.
    void use() const;

    GLuint program;
    GLint color_location;
    GLuint buffer = 0;
    GLuint texture = 0;
    GLuint volume = 0;
    GLuint sampler = 0;
    GLuint renderbuffer = 0;
    GLuint framebuffer = 0;
    GLuint vertex_array = 0;
    GLuint feedback = 0;
    GLuint query = 0;
    GLsync fence = nullptr;
};

// The variable EXPECTED_THREAD holds how the name of the thread begins that must run the calls.
class Hostile : public testing::Test {
protected:
    // Shows that the layer still works.
    void TearDown() override;

    // Makes a new context current, with the engine at work.
    void start(int gles_version = 3);
    void stop() { context_.reset(); }

    GLuint program_ = 0;

private:
    DriverWitness witness_;
    std::optional<HeadlessContext> context_;
};

}  // namespace soundness
