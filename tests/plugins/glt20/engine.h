#pragma once

#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/layer.h"

namespace glt20_test {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// Of the engine's table.
struct Row {
    std::string_view shape;
    std::string_view of;
    std::string_view renames;
};
const Row& rowOf(std::string_view name);

inline test::Setup engineSetup(bool conformance = false) {
    return {.plugins = {"libTAVI_glt20"},
            .properties = {{"persist.glt.conformance", conformance ? "1" : "0"}}};
}

inline bool onBackend(const fake::Call& call) {
    return call.thread_name.starts_with("glt20_");
}

// Where the calls of a function ran, in order: 'b' for a back end and 'a' for an application
// thread.
inline std::string threadsOf(std::string_view name) {
    std::string threads;
    for (const fake::Call& call : fake::calls(name)) threads += onBackend(call) ? 'b' : 'a';
    return threads;
}

template <class T = GLuint>
std::vector<T> argumentsOf(std::string_view name, size_t position) {
    std::vector<T> values;
    for (const fake::Call& call : fake::calls(name)) values.push_back(call.arg<T>(position));
    return values;
}

// Expects `call` to return only after the stall has been released. That happens once the calling
// thread is asleep.
inline void expectWaits(fake::Stall& stall, const std::function<void()>& call) {
    std::atomic<bool> calling = false;
    std::atomic<bool> released = false;
    std::thread releaser([&, path = "/proc/self/task/" + std::to_string(gettid()) + "/stat"] {
        for (std::string stat; stat.find(") S ") == std::string::npos;) {
            if (calling) std::getline(std::ifstream(path), stat);
        }
        released = true;
        stall.release();
    });
    calling = true;
    call();
    EXPECT_TRUE(released);
    releaser.join();
}

// The layer with the engine, and a context of that version current. A test that stalls the driver
// and then makes a call that waits does not end.
struct Engine : test::Layer {
    explicit Engine(EGLint version = 3, const test::Setup& setup = engineSetup())
        : Layer(setup), context(useNewContext(version)) {
        fake::clearCalls();
    }

    GLuint gen(void (*function)(GLsizei, GLuint*)) const {
        GLuint name = 0;
        function(1, &name);
        return name;
    }

    GLuint newBuffer(GLenum target, GLsizeiptr size, const void* data = nullptr) const {
        const GLuint buffer = gen(glGenBuffers);
        glBindBuffer(target, buffer);
        glBufferData(target, size, data, GL_DYNAMIC_DRAW);
        return buffer;
    }

    GLuint newTexture(GLsizei size = 1, const void* pixels = nullptr) const {
        const GLuint texture = gen(glGenTextures);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return texture;
    }

    // One whose first image the application thread uploads in its second context, with a fence
    // for the back end: an image of 64 KiB, more than is worth a copy.
    GLuint newTextureUploadedHere() const {
        static const std::vector<GLuint> pixels(128 * 128);
        return newTexture(128, pixels.data());
    }

    GLint integer(GLenum name) const {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    }

    void draw() const { glDrawArrays(GL_TRIANGLES, 0, 3); }
    void swap() const { eglSwapBuffers(display, surface); }

    // Two swaps later no upload counts as a repeat, and the driver's record is empty.
    void startQuietFrame() const {
        swap();
        swap();
        glFinish();
        fake::clearCalls();
    }

    const EGLContext context;
};

}  // namespace glt20_test
