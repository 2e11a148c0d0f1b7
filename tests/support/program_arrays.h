#pragma once

#include <iterator>
#include <vector>

#include "tests/support/fake_program.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/layer.h"

namespace test {

// Client arrays at attributes 0, 1, 3 and 4 of the layer's current context, each of exactly what a
// draw of three vertices reads, and a program that the fake driver links with the active attributes
// that a case gives.
struct ArraysAndProgram {
    static constexpr GLuint kArrays[] = {0, 1, 3, 4};

    explicit ArraysAndProgram(const Layer& layer) : gl(layer) {
        for (const GLuint index : kArrays) {
            gl.glVertexAttribPointer(index, 1, GL_UNSIGNED_BYTE, GL_FALSE, 0, arrays[index].data());
            gl.glEnableVertexAttribArray(index);
        }
    }

    GLuint use(std::vector<fake::Attribute> attributes, bool linked = true) {
        const GLuint made = gl.glCreateProgram();
        programs.link(std::move(attributes), linked);
        gl.glLinkProgram(made);
        gl.glUseProgram(made);
        return made;
    }

    // The attributes that the driver was pointed at a copy for.
    std::vector<GLuint> copied() const {
        std::vector<GLuint> indices;
        for (const fake::Call& call : fake::calls("glVertexAttribPointer")) {
            const auto index = call.arg<GLuint>(0);
            if (call.arg<const void*>(5) != arrays[index].data()) indices.push_back(index);
        }
        return indices;
    }

    const Layer& gl;
    fake::Programs programs;
    std::vector<uint8_t> arrays[5] = {{0, 1, 2}, {0, 1, 2}, {}, {0, 1, 2}, {0, 1, 2}};
};

struct ProgramCase {
    const char* what;
    void (*use)(ArraysAndProgram&);
    std::vector<GLuint> copied;  // by a draw of three vertices
};

// Which arrays a draw copies under each kind of program: those that the driver reads, and none
// where the layer cannot know which those are, for it then makes the draw with the application's
// own arrays: one that the driver does not read may point at memory long freed.
inline std::vector<ProgramCase> programCases() {
    return {
        {"one attribute",
         [](auto& p) {
             p.use({{"a", GL_FLOAT_VEC2, 1}});
         },
         {1}},
        {"a matrix takes a location for each column",
         [](auto& p) {
             p.use({{"m", GL_FLOAT_MAT3x2, 1}});
         },
         {1, 3}},
        {"built-in inputs come from no array",
         [](auto& p) {
             p.use({{"gl_VertexID", GL_INT, -1}, {"b", GL_FLOAT, 4}});
         },
         {4}},
        {"deleted while in use",
         [](auto& p) {
             p.gl.glDeleteProgram(p.use({{"a", GL_FLOAT, 3}}));
         },
         {3}},
        {"relinked while in use",
         [](auto& p) {
             const GLuint program = p.use({{"a", GL_FLOAT, 3}});
             p.programs.link({{"a", GL_FLOAT, 0}});
             p.gl.glLinkProgram(program);
         },
         {0}},
        {"a failed link leaves the executable in use",
         [](auto& p) {
             const GLuint program = p.use({{"a", GL_FLOAT, 3}});
             p.programs.link({{"a", GL_FLOAT, 0}}, false);
             p.gl.glLinkProgram(program);
         },
         {3}},
        {"a program made by binary",
         [](auto& p) {
             const GLuint program = p.gl.glCreateProgram();
             p.programs.link({{"a", GL_FLOAT, 0}});
             constexpr uint8_t kBinary[4] = {};
             p.gl.glProgramBinary(program, 1, kBinary, sizeof kBinary);
             p.gl.glUseProgram(program);
         },
         {0}},
        {"a program made from sources at once",
         [](auto& p) {
             p.programs.link({{"a", GL_FLOAT, 0}});
             const char* source = "";
             p.gl.glUseProgram(p.gl.glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &source));
         },
         {0}},
        {"the driver refuses a program whose link failed",
         [](auto& p) {
             p.use({{"a", GL_FLOAT, 3}});
             p.use({{"a", GL_FLOAT, 0}}, false);
         },
         {3}},
        {"a deleted program may be in use still",
         [](auto& p) {
             const GLuint program = p.use({{"a", GL_FLOAT, 3}});
             p.gl.glDeleteProgram(program);
             p.gl.glUseProgram(program);
         },
         {}},
        {"without a program a pipeline may be bound", [](auto& p) { p.gl.glUseProgram(0); }, {}},
        {"a program of no share group's", [](auto& p) { p.gl.glUseProgram(777); }, {}},
    };
}

// Attribute 0 from a buffer and attribute 1 from memory that ends where an unreadable page begins,
// under a program that reads attribute 0 alone. The driver reads none of attribute 1 at a draw of
// many vertices.
struct UnreadArray {
    explicit UnreadArray(const Layer& gl) {
        GLuint buffer = 0;
        gl.glGenBuffers(1, &buffer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glVertexAttribPointer(0, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
        gl.glEnableVertexAttribArray(0);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, unread.data());
        gl.glEnableVertexAttribArray(1);
        const GLuint program = gl.glCreateProgram();
        programs.link({{"position", GL_FLOAT_VEC4, 0}});
        gl.glLinkProgram(program);
        gl.glUseProgram(program);
    }

    static constexpr GLsizei kVertices = 200'000;

    fake::Programs programs;
    const GuardedMemory unread{4};
};

}  // namespace test
