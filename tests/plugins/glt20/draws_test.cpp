// Draws from the application's memory.

#include <numeric>

#include "tests/plugins/glt20/engine.h"
#include "tests/support/program_arrays.h"

namespace glt20_test {
namespace {

// Attribute 0 is one byte for each vertex, with the vertex's number in it. The array is of the
// exact size, so that the sanitizer sees a copy of too much. The program in use reads attributes 0
// and 1.
struct ClientArray : Engine {
    // Each byte equals its own index, so a value that the driver reads tells which vertex it came
    // from; the numbers would repeat past 256 vertices. The two handlers are set before the first
    // pointer call, so that the member they write follows what the driver is given from the start,
    // be it this array or a copy.
    explicit ClientArray(size_t size, EGLint version = 3) : Engine(version), vertices(size) {
        std::iota(vertices.begin(), vertices.end(), 0);
        for (const char* name : {"glVertexAttribPointer", "glVertexAttribIPointer"}) {
            fake::on(name, [this](fake::Call& call) { return pointer = call.args.back(); });
        }
        glVertexAttribPointer(0, 1, GL_UNSIGNED_BYTE, GL_FALSE, 0, vertices.data());
        glEnableVertexAttribArray(0);
        const GLuint program = glCreateProgram();
        programs.link({{"a", GL_FLOAT, 0}, {"b", GL_FLOAT_VEC2, 1}});
        glLinkProgram(program);
        glUseProgram(program);
    }

    // Has the driver read those vertices when it gets the draw.
    void readAt(const char* draw, std::vector<size_t> indices) {
        // The address is looked up when the driver gets the draw, not when the handler is set, so
        // a copy is read if the driver was pointed at one. It must be such that adding the
        // vertex's own number finds the vertex, even if the draw starts at vertex 3. The list is
        // captured by value because the handler outlives this call.
        fake::on(draw, [this, indices](fake::Call&) {
            for (const size_t index : indices)
                read.push_back(*test::fromBits<uint8_t*>(pointer + index));
            return 0;
        });
    }

    fake::Programs programs;
    std::vector<uint8_t> vertices;
    test::Bits pointer = 0;  // what the driver has
    std::vector<size_t> read;
};

// The first two give vertices 3 to 5. The third is the fixed restart index of 16-bit indices, so
// all four still give 3 to 5 with restart enabled, while without it the largest vertex would be
// 65535.
constexpr GLushort kIndices[] = {5, 3, 0xFFFF, 4};
constexpr GLushort kFirstAndRestart[] = {0, 0xFFFF};

TEST(Glt20Draws, AreQueuedWithCopiesOfWhatTheyRead) {
    // The first draw starts at 3 and has 6 vertices, so it reads 3 to 8 of an array of 9 bytes.
    // The reads listed are the lowest and the highest vertex of each draw.
    const struct {
        const char* function;
        std::vector<size_t> reads;  // the last is the last of the array
        void (*draw)(const ClientArray&, const GLushort* indices);
    } cases[] = {
        {"glDrawArrays", {3, 8}, [](auto& gl, auto) { gl.glDrawArrays(GL_POINTS, 3, 6); }},
        {"glDrawArrays",
         {0, 2},
         [](auto& gl, auto) {
             // The attribute was pointed at the array before this buffer was bound, so it still
             // reads the application's memory. The current value set here does not count while the
             // array is enabled.
             gl.glVertexAttrib1f(0, 1);
             gl.glBindBuffer(GL_ARRAY_BUFFER, gl.gen(gl.glGenBuffers));
             gl.draw();
         }},
        {"glDrawArrays",
         {0},
         [](auto& gl, auto) { gl.glVertexAttribDivisor(0, 1), gl.glDrawArrays(GL_POINTS, 9, 99); }},
        {"glDrawArraysInstanced",
         {0, 3},
         [](auto& gl, auto) {
             // Ten instances, 0 to 9, with a divisor of 3 read elements 0 to 3, whatever the first
             // vertex and the count. In the case before, a draw without instances counts as
             // instance 0 and reads element 0 alone, though it names vertices 9 to 107.
             gl.glVertexAttribDivisor(0, 3);
             gl.glDrawArraysInstanced(GL_POINTS, 9, 99, 10);
         }},
        {"glDrawElements",
         {3, 5},
         [](auto& gl, auto indices) {
             gl.glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
             gl.glDrawElements(GL_POINTS, 4, GL_UNSIGNED_SHORT, indices);
         }},
        {"glDrawElementsBaseVertex",
         {1, 3},
         [](auto& gl, auto indices) {
             // The base is added to each index: 5 - 2 = 3 and 3 - 2 = 1, so an array of four bytes
             // is enough.
             gl.glDrawElementsBaseVertexOES(GL_POINTS, 2, GL_UNSIGNED_SHORT, indices, -2);
         }},
        {"glDrawRangeElements",
         {3, 5},
         [](auto& gl, auto indices) {
             // The range given by the application covers every index, so a copy of that size would
             // run far past the six bytes. The bounds have to come from the indices themselves.
             gl.glDrawRangeElements(GL_POINTS, 0, ~0U, 2, GL_UNSIGNED_SHORT, indices);
         }},
        {"glDrawElements",
         {3, 5},
         [](auto& gl, auto indices) {
             gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, indices);
             gl.glDrawElements(GL_POINTS, 2, GL_UNSIGNED_SHORT, nullptr);
         }},
    };
    for (const auto& [function, reads, draw] : cases) {
        SCOPED_TRACE(function);
        ClientArray gl(reads.back() + 1);
        gl.readAt(function, reads);
        {
            // While the driver is stalled the draw can only be recorded. The array is then
            // overwritten, so the right numbers can reach the driver only from a copy made during
            // the call.
            const fake::Stall stall;
            draw(gl, kIndices);
            std::ranges::fill(gl.vertices, 0xEE);
        }
        gl.glFinish();
        EXPECT_EQ(gl.read, reads);
        EXPECT_EQ(gl.pointer, test::toBits(gl.vertices.data())) << "for the draws that follow";
        const auto binds = argumentsOf("glBindBuffer", 1);
        // Only the second case leaves an array buffer bound. A pointer set with a buffer bound
        // would be taken as an offset into it, so the binding has to be 0 while the driver is
        // pointed at memory, and the application's buffer has to be back afterwards.
        if (gl.integer(GL_ARRAY_BUFFER_BINDING) != 0) {
            EXPECT_THAT(binds, ElementsAre(binds[0], binds[0], 0, binds[0]));
        }
    }
}

TEST(Glt20Draws, CopyTheirIndicesAndKeepTheKindOfAnAttribute) {
    ClientArray gl(6);
    std::vector<GLushort> indices = {5, 3};
    gl.glVertexAttribIPointer(0, 1, GL_UNSIGNED_BYTE, 0, gl.vertices.data());
    // Two half floats take four bytes, and with a divisor of 1 a draw of one instance reads one
    // element, so exactly bytes 0 to 3 are needed. Attribute 0 reads vertices 3 to 5 from the same
    // array.
    gl.glVertexAttribPointer(1, 2, GL_HALF_FLOAT_OES, GL_FALSE, 0, gl.vertices.data());
    gl.glVertexAttribDivisorEXT(1, 1);
    gl.glEnableVertexAttribArray(1);
    fake::clearCalls();
    fake::capture("glDrawRangeElements", 5, 4);
    fake::capture("glVertexAttribPointer", 5, 4);
    {
        const fake::Stall stall;
        gl.glDrawRangeElements(GL_POINTS, 0, 1000, 2, GL_UNSIGNED_SHORT, indices.data());
        indices = {0, 0};
    }
    gl.glFinish();
    const fake::Call draw = fake::lastCall("glDrawRangeElements");
    EXPECT_THAT(draw.pointee<GLushort>(5), ElementsAre(5, 3));
    // The range of 0 to 1000 given by the application is narrowed to that of the indices, 3 to 5.
    // The integer attribute is set twice by the integer function, for the copy and back again, as
    // the other function would turn its values into floats.
    EXPECT_EQ(std::pair(draw.arg<int>(1), draw.arg<int>(2)), std::pair(3, 5));
    EXPECT_THAT(argumentsOf("glVertexAttribIPointer", 0), ElementsAre(0, 0));
    EXPECT_THAT(fake::calls("glVertexAttribPointer")[0].pointee<uint8_t>(5),
                ElementsAre(0, 1, 2, 3));
}

TEST(Glt20Draws, AreAwaitedWithTheirOwnPointersWhereNoCopyCanBeMade) {
    // The array has one byte, so a copy made by mistake in a case with larger bounds would read
    // past its end. Among the reasons are a negative first vertex, an unknown mode, an enabled
    // attribute without an address, no instances and a type that is not one of indices.
    const struct {
        const char* function;
        void (*draw)(const ClientArray&);
        EGLint version = 3;
    } cases[] = {
        {"glDrawArrays", [](auto& gl) { gl.glDrawArrays(GL_POINTS, -1, 3); }},
        {"glDrawArrays", [](auto& gl) { gl.glDrawArrays(GL_POINTS, 0, INT32_MAX); }},
        {"glDrawArrays", [](auto& gl) { gl.glDrawArrays(0x1234, 0, 1000); }},
        {"glDrawArrays", [](auto& gl) { gl.glEnableVertexAttribArray(1), gl.draw(); }},
        {"glDrawArrays",
         [](auto& gl) {
             const GLuint buffer = gl.newBuffer(GL_ARRAY_BUFFER, 64);
             gl.glVertexAttribPointer(0, 1, GL_BYTE, GL_FALSE, 0, reinterpret_cast<void*>(16));
             // The deletion takes the buffer from the attribute, which keeps the value 16. That
             // was an offset and cannot be read as an address.
             gl.glDeleteBuffers(1, &buffer);
             gl.draw();
         }},
        {"glDrawArrays",
         [](auto& gl) {
             const GLuint buffer = gl.newBuffer(GL_ARRAY_BUFFER, 64);
             gl.useNewContext(3, gl.context);
             gl.glDeleteBuffers(1, &buffer);  // still bound in the first context
             gl.makeCurrent(gl.context);
             gl.draw();
         }},
        {"glDrawArrays",
         [](auto& gl) {
             gl.newBuffer(GL_ARRAY_BUFFER, 64);
             // A format that only the driver knows: the mirror cannot tell whether it was taken.
             gl.glVertexAttribPointer(0, 4, GL_INT_10_10_10_2_OES, GL_TRUE, 0,
                                      reinterpret_cast<void*>(16));
             GLint type = 0;
             gl.glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
             EXPECT_EQ(threadsOf("glGetVertexAttribiv"), "b");
             gl.draw();
         }},
        {"glDrawArraysInstanced", [](auto& gl) { gl.glDrawArraysInstanced(GL_POINTS, 0, 999, 0); }},
        {"glDrawElements", [](auto& gl) { gl.glDrawElements(GL_POINTS, 2, GL_FLOAT, kIndices); }},
        {"glDrawElements", [](auto& gl) { gl.glDrawElements(GL_POINTS, 2, GL_UNSIGNED_BYTE, 0); }},
        {"glDrawElements",
         [](auto& gl) {
             gl.glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
             gl.glDrawElements(GL_POINTS, 1, GL_UNSIGNED_SHORT, &kIndices[2]);
         }},
        {"glDrawElements",
         [](auto& gl) {
             gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER, 2, kIndices);
             // Four indices of two bytes need 8 bytes, and the buffer has 2.
             gl.glDrawElements(GL_POINTS, 4, GL_UNSIGNED_SHORT, nullptr);  // the map fails
         }},
        {"glDrawElements",
         [](auto& gl) {
             gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER, 4, kIndices);
             gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 2, &kIndices[1]);  // is queued
             gl.glDrawElements(GL_POINTS, 1, GL_UNSIGNED_SHORT, nullptr);
         }},
        {"glDrawRangeElements",
         [](auto& gl) { gl.glDrawRangeElements(GL_POINTS, 5, 3, 2, GL_UNSIGNED_SHORT, kIndices); }},
        {"glDrawElementsBaseVertex",
         [](auto& gl) {
             // 3 - 4 = -1 is a vertex before the start of the array.
             gl.glDrawElementsBaseVertex(GL_POINTS, 2, GL_UNSIGNED_SHORT, kIndices, -4);
         }},
        // Before GLES 3 these come with extensions, which the driver may not have.
        {"glDrawElements",
         [](auto& gl) {
             gl.glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
             gl.glDrawElements(GL_POINTS, 2, GL_UNSIGNED_SHORT, kFirstAndRestart);
         },
         2},
        {"glDrawArraysInstancedEXT",
         [](auto& gl) {
             gl.glVertexAttribDivisorEXT(0, 1);
             gl.glDrawArraysInstancedEXT(GL_POINTS, 0, 1, 1);
         },
         2},
    };
    for (const auto& [function, draw, version] : cases) {
        ClientArray gl(1, version);
        draw(gl);
        EXPECT_EQ(threadsOf(function), "b") << function;
        // The driver may be given the application's own address or the offset 16 of the buffer
        // cases; any other value would be the address of a copy.
        EXPECT_THAT(argumentsOf<test::Bits>("glVertexAttribPointer", 5),
                    testing::Each(testing::AnyOf(test::toBits(gl.vertices.data()), 16U)));
        EXPECT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR}) << function;
    }
}

TEST(Glt20Draws, TheIndexScanKeepsAnErrorOfTheApplications) {
    const ClientArray gl(6);
    // A negative count leaves GL_INVALID_VALUE pending. Reading the indices from the buffer may
    // involve error checks, and glGetError clears what it returns, so the application must still
    // get its error, and get it once.
    gl.glGenBuffers(-1, nullptr);
    gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices);
    gl.glDrawElements(GL_POINTS, 2, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(gl.glGetError(), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
}

// Under each kind of program, the driver is pointed at copies of what it reads.
TEST(Glt20Draws, CopyOnlyTheArraysThatTheProgramReads) {
    for (const auto& [what, use, copied] : test::programCases()) {
        SCOPED_TRACE(what);
        const Engine gl;
        test::ArraysAndProgram p(gl);
        use(p);
        fake::clearCalls();
        gl.draw();
        gl.glFinish();
        EXPECT_EQ(threadsOf("glDrawArrays"), "b");
        EXPECT_EQ(p.copied(), copied);
    }
}

// An unread array may end anywhere: a draw of many vertices from a buffer reads none of it.
TEST(Glt20Draws, LeaveAnArrayThatTheProgramDoesNotReadUnread) {
    const Engine gl;
    const test::UnreadArray arrays(gl);
    fake::clearCalls();
    gl.glDrawArrays(GL_TRIANGLES, 0, test::UnreadArray::kVertices);
    gl.glFinish();
    EXPECT_EQ(threadsOf("glDrawArrays"), "b");
    EXPECT_THAT(fake::calls("glVertexAttribPointer"), IsEmpty());
}

TEST(Glt20Draws, ArraysBeyondTheMirrorsAreAwaited) {
    test::Setup setup = engineSetup();
    setup.before_load = [](test::Device&) {
        // This answers 100 to each integer query, the limit of attributes among them, and has to
        // be in place before the engine is loaded. Attribute 70 is then one that the driver
        // accepts.
        fake::on("glGetIntegerv", [](fake::Call& call) { return *call.arg<GLint*>(1) = 100; });
    };
    const Engine gl(3, setup);
    gl.glVertexAttribPointer(70, 1, GL_BYTE, GL_FALSE, 0, kIndices);
    gl.glEnableVertexAttribArray(70);
    gl.draw();
    EXPECT_EQ(threadsOf("glDrawArrays"), "b");
}

}  // namespace
}  // namespace glt20_test
