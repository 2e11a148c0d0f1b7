// Draws from client memory.

#include "tests/plugins/glt/fixture.h"
#include "tests/support/program_arrays.h"

namespace test {
namespace {

constexpr GLenum kDouble = 0x140A;  // a type of desktop GL

// The program in use reads attribute 0.
class GltDraws : public testing::Test {
protected:
    // Both pointer calls take the array as their last argument, so one hook can record what the
    // driver was last told, be it the application's array or a copy. It does not look at the
    // attribute's index.
    GltDraws() {
        gl.useThreadedContext();
        for (const char* name : {"glVertexAttribPointer", "glVertexAttribIPointer"}) {
            fake::on(name, [this](fake::Call& call) {
                pointer = fromBits<const uint8_t*>(call.args.back());
                return 0;
            });
        }
        gl.glEnableVertexAttribArray(0);
        const GLuint program = gl.glCreateProgram();
        programs.link({{"position", GL_FLOAT_VEC4, 0}});
        gl.glLinkProgram(program);
        gl.glUseProgram(program);
    }

    // Expects the draw that `calls` makes, given an array of `end` bytes, to be deferred and to
    // find the bytes from `begin` on behind the last pointer that the driver was given.
    void expectCopy(const char* draw, size_t begin, size_t end,
                    const std::function<void(const void*)>& calls) {
        std::vector<uint8_t> read;
        fake::on(draw, [&](fake::Call&) {
            read.assign(pointer + begin, pointer + end);
            return 0;
        });
        // The array ends where the draw's last element ends, so the size expected of the copy is
        // exact and not rounded up to a whole stride.
        const GuardedMemory memory(end);
        gl.whileStalled([&] {
            calls(memory.data());
            // The application may reuse its memory once the draw returns. Overwriting it while the
            // driver is stalled means that the expected pattern can come from a copy alone.
            memory.poison();
        });
        // The hook refers to the local `read`, so it must be gone before this function returns.
        fake::on(draw, {});
        EXPECT_EQ(read, GuardedMemory::pattern(begin, end)) << draw << " to " << end;
        // The worker swaps in the copy for the draw and must then put the old pointer back, or a
        // later draw would read from the copy.
        EXPECT_EQ(pointer, memory.data()) << "the application's pointer is not back";
    }

    // Expects the draw to reach the driver before it returns, and with no pointer replaced.
    void expectWaited(const char* draw, const std::function<void()>& call) {
        // Earlier calls have to leave the queue before the record is cleared, or they would be
        // counted with the draw. There is no drain after the call, so finding the draw in the
        // record shows that the caller waited for it.
        gl.drain();
        fake::clearCalls();
        call();
        EXPECT_EQ(fake::calls(draw).size(), 1) << draw;
        EXPECT_TRUE(fake::calls("glVertexAttribPointer").empty()) << draw;
    }

    // With a stride of 0 a vertex takes 12 bytes, the unit in which the tests below count.
    void floats(const void* array, GLsizei stride = 0) {
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, array);
    }

    Glt gl;
    fake::Programs programs;
    const uint8_t* pointer = nullptr;
};

TEST_F(GltDraws, EachLayoutIsCopiedToItsLastByte) {
    struct Case {
        GLint size;
        GLenum type;
        GLsizei stride;
        size_t step, element;
    };
    // The draw reads vertices 3 to 8. With three floats at a stride of 20 that is from byte 60 to
    // 8 * 20 + 12 = 172: the gap after the last vertex is not part of the array. A stride of 0
    // means that the elements are packed, so the step is the element's size.
    for (const Case& c : {Case{3, GL_FLOAT, 0, 12, 12},
                          {3, GL_FLOAT, 20, 20, 12},
                          {4, GL_FIXED, 2000, 2000, 16},
                          {3, GL_HALF_FLOAT_OES, 0, 6, 6},
                          {4, GL_INT_2_10_10_10_REV, 0, 4, 4},
                          {3, GL_BYTE, 0, 3, 3}}) {
        expectCopy("glDrawArrays", 3 * c.step, 8 * c.step + c.element, [&](const void* array) {
            gl.glVertexAttribPointer(0, c.size, c.type, GL_FALSE, c.stride, array);
            gl.glDrawArrays(GL_TRIANGLES, 3, 6);
        });
    }
}

TEST_F(GltDraws, IndicesBaseVerticesAndDivisorsSelectTheElements) {
    const GLushort indices[] = {5, 2, 0xFFFF, 7};
    // Two indices are used, 5 and 2, and the base of 10 makes them vertices 15 and 12, so bytes
    // 144 to 192 are read.
    expectCopy("glDrawElementsBaseVertex", 12 * 12, 16 * 12, [&](const void* array) {
        floats(array);
        gl.glDrawElementsBaseVertex(GL_LINES, 2, GL_UNSIGNED_SHORT, indices, 10);
    });
    // With restart on, 0xFFFF is no vertex. The others, less 2, are 3, 0 and 5, so 72 bytes
    // suffice. The range of 0 to 100 that the caller states is no measure of the array, which is
    // far shorter.
    expectCopy("glDrawRangeElementsBaseVertex", 0, 6 * 12, [&](const void* array) {
        floats(array);
        gl.glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
        gl.glDrawRangeElementsBaseVertex(GL_LINES, 0, 100, 4, GL_UNSIGNED_SHORT, indices, -2);
    });
    // With restart off, 0xFFFF is an ordinary index, and the array must reach to the end of vertex
    // 65535.
    expectCopy("glDrawElements", 2 * 12, 0x10000 * 12, [&](const void* array) {
        floats(array);
        gl.glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
        gl.glDrawElements(GL_LINES, 4, GL_UNSIGNED_SHORT, indices);
    });
    // The array advances once in three instances, from element 2 on: instances 0 to 6 read
    // elements 2, 3 and 4, which is bytes 24 to 60. The vertex range of 50 to 149 plays no part.
    expectCopy("glDrawArraysInstancedBaseInstanceEXT", 2 * 12, 5 * 12, [&](const void* array) {
        floats(array);
        gl.glVertexAttribDivisor(0, 3);
        gl.glDrawArraysInstancedBaseInstanceEXT(GL_POINTS, 50, 100, 7, 2);
    });
    // The divisor of 3 is still set, so a plain draw, being a single instance, reads element 0 for
    // all its vertices.
    expectCopy("glDrawArrays", 0, 12, [&](const void* array) {
        floats(array);
        gl.glDrawArrays(GL_POINTS, 50, 100);
    });
}

TEST_F(GltDraws, AnIntegerArrayStaysIntegerAndTheArrayBufferStaysBound) {
    GLuint buffer = 0;
    expectCopy("glDrawArrays", 0, 8, [&](const void* array) {
        gl.glVertexAttribIPointer(0, 2, GL_SHORT, 0, array);
        // The buffer is bound after the pointer is set, so the array stays client memory even
        // though a buffer is bound at the draw.
        buffer = gl.newBuffer(GL_ARRAY_BUFFER);
        gl.glDrawArrays(GL_LINES, 0, 2);
    });
    EXPECT_TRUE(fake::calls("glVertexAttribPointer").empty());
    std::vector<GLuint> bound;
    for (const fake::Call& call : fake::calls("glBindBuffer")) bound.push_back(call.args[1]);
    // The first bind is the application's. A client pointer can be set only with no buffer bound,
    // so the worker unbinds and rebinds twice: once to give the copy, once to give the old pointer
    // back.
    EXPECT_THAT(bound, testing::ElementsAre(buffer, 0, buffer, 0, buffer));

    expectCopy("glDrawArrays", 0, 12, [&](const void* array) {
        // Deleting the bound buffer also unbinds it, so the next pointer is an address again and
        // not an offset.
        gl.glDeleteBuffers(1, &buffer);
        floats(array);
        gl.glDrawArrays(GL_POINTS, 0, 1);
    });
}

TEST_F(GltDraws, IndicesInABufferAreScannedOnTheWorker) {
    const GLubyte indices[] = {200, 200, 1, 3};
    const GuardedMemory array(4 * 12);
    gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices);
    floats(array.data());
    std::vector<uint8_t> read;
    fake::on("glDrawElements", [&](fake::Call&) {
        read.assign(pointer + 12, pointer + 48);
        return 0;
    });
    {
        const fake::Stall stall("glDrawElements");
        // The offset of 2 skips both 200s, which would reach far past the four vertices of the
        // array. The indices left are 1 and 3, so the copy must cover vertices 1 to 3, bytes 12 to
        // 48.
        gl.glDrawElements(GL_LINES, 2, GL_UNSIGNED_BYTE, fromBits<void*>(2));
        array.poison();
    }
    gl.drain();
    EXPECT_EQ(read, GuardedMemory::pattern(12, 48));
    EXPECT_EQ(fake::lastCall("glDrawElements").args[3], 2);
    EXPECT_EQ(fake::calls("glUnmapBuffer").size(), 1);

    // Nine indices do not fit in the buffer's four bytes, so the scan fails. The draw still
    // reaches the driver, and with nothing mapped there is nothing to unmap.
    expectWaited("glDrawElements",
                 [&] { gl.glDrawElements(GL_LINES, 9, GL_UNSIGNED_BYTE, nullptr); });
    EXPECT_TRUE(fake::calls("glUnmapBuffer").empty());
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: glt get max index from ibo map fail"));
}

TEST_F(GltDraws, WhatTheShadowCannotSizeWaits) {
    const GuardedMemory memory(12);
    const void* array = memory.data();
    // At 12 bytes a vertex, this index asks for more than 12 GiB.
    const GLuint huge = 1 << 30;
    floats(array);
    expectWaited("glDrawElements",
                 [&] { gl.glDrawElements(GL_POINTS, 1, GL_UNSIGNED_INT, &huge); });
    expectWaited("glDrawElements", [&] { gl.glDrawElements(GL_POINTS, 1, kDouble, &huge); });
    expectWaited("glDrawElements", [&] { gl.glDrawElements(GL_POINTS, 1, GL_UNSIGNED_INT, {}); });
    expectWaited("glDrawArrays", [&] { gl.glDrawArrays(GL_POINTS, -1, 3); });
    expectWaited("glDrawArrays", [&] { gl.glDrawArrays(GL_BLEND, 0, 3); });
    // The sum of first and count does not fit in 32 bits.
    expectWaited("glDrawArrays", [&] { gl.glDrawArrays(GL_POINTS, INT32_MAX, INT32_MAX); });
    // The message must come from the index type above, as no array has had this type yet.
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: unknown type for gl_sizeof: 0x140a"));

    // Each entry leaves attribute 0 in a state that must not be copied: an unknown type, five
    // components, a float type in the integer call, a stride of 4096 (2000 is still copied), an
    // address as low as 16, or a changed binding.
    const std::function<void()> doubts[] = {
        [&] { gl.glVertexAttribPointer(0, 3, kDouble, GL_FALSE, 0, array); },
        [&] { gl.glVertexAttribPointer(0, 5, GL_FLOAT, GL_FALSE, 0, array); },
        [&] { gl.glVertexAttribIPointer(0, 3, GL_FLOAT, 0, array); },
        [&] { floats(array, 4096); },
        [&] { floats(fromBits<void*>(16)); },
        [&] { gl.glVertexAttribBinding(0, 1), floats(array); },
    };
    for (const auto& doubt : doubts) {
        // A layout that can be copied is set first, so that a wait is due to the doubt that
        // follows and not to the one before.
        floats(array);
        doubt();
        expectWaited("glDrawArrays", [&] { gl.glDrawArrays(GL_POINTS, 0, 2); });
    }
}

// A driver before GLES 3 may have refused to enable the restart index, so 0xFF may be a vertex, or
// to take a divisor, so that the array is read by vertex.
TEST_F(GltDraws, BeforeGles3ADrawOnStateThatTheDriverMayRefuseWaits) {
    gl.useThreadedContext(2);
    // Enabled arrays belong to the context, so the new one needs this again.
    gl.glEnableVertexAttribArray(0);
    // Large enough for either reading of the indices: 0xFF taken as a vertex ends at byte 256 *
    // 12.
    const GuardedMemory memory(256 * 12);
    floats(memory.data());
    const GLubyte indices[] = {1, 0xFF};
    gl.glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    expectWaited("glDrawElements",
                 [&] { gl.glDrawElements(GL_LINES, 2, GL_UNSIGNED_BYTE, indices); });
    gl.glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    gl.glVertexAttribDivisor(0, 1);
    expectWaited("glDrawArraysInstanced", [&] { gl.glDrawArraysInstanced(GL_POINTS, 0, 200, 1); });
}

TEST_F(GltDraws, RejectedCallsLeaveTheShadowAlone) {
    expectCopy("glDrawArrays", 0, 24, [&](const void* array) {
        floats(array);
        // None of these five calls may change the layout set above: two vertices of 12 bytes are
        // still copied, 24 in all.
        floats(nullptr, -4);
        gl.glVertexAttribPointer(32, 4, GL_FLOAT, GL_FALSE, 64, array);
        gl.glVertexAttribDivisor(64, 1);
        gl.glDisableVertexAttribArray(64);
        gl.glBindVertexArray(12345);
        gl.glDrawArrays(GL_LINES, 0, 2);
    });
}

TEST_F(GltDraws, EachVertexArrayHasItsOwnElementBufferAndAttributes) {
    const GLubyte index = 0;
    const auto isOffset = [&] {
        gl.whileStalled([&] { gl.glDrawElements(GL_POINTS, 1, GL_UNSIGNED_BYTE, &index); });
        // With an element buffer bound the argument is an offset and reaches the driver unchanged.
        // Client indices are copied for a deferred draw, so the driver sees another address.
        return fake::lastCall("glDrawElements").args[3] == toBits(&index);
    };
    const GuardedMemory array(12);
    floats(array.data());
    GLuint vertex_array = 0;
    gl.glGenVertexArrays(1, &vertex_array);
    gl.glBindVertexArray(vertex_array);
    GLuint buffer = gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER);
    gl.glEnableVertexAttribArray(0);
    gl.glBindVertexBuffer(0, buffer, 0, 12);
    EXPECT_TRUE(isOffset());
    EXPECT_EQ(fake::calls("glVertexAttribPointer").size(), 1);

    gl.glBindVertexArray(0);
    EXPECT_FALSE(isOffset());
    // One call is the application's; the draw adds two, for the copy and for putting the pointer
    // back.
    EXPECT_EQ(fake::calls("glVertexAttribPointer").size(), 3);

    // The vertex array keeps a buffer that is deleted behind its back, whatever the name's fate.
    gl.glDeleteBuffers(1, &buffer);
    gl.drain();
    gl.glBindVertexArray(vertex_array);
    // The name must come back for the test to mean anything: deleting the new buffer must not
    // clear the vertex array's hold on the old one of the same name.
    ASSERT_EQ(gl.newBuffer(GL_ARRAY_BUFFER), buffer);
    gl.glDeleteBuffers(1, &buffer);
    EXPECT_TRUE(isOffset());

    buffer = gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER);
    // This buffer is bound in the current vertex array when it is deleted, so the binding is
    // cleared and the indices are client memory again.
    gl.glDeleteBuffers(1, &buffer);
    EXPECT_FALSE(isOffset());

    floats(array.data());  // only some drivers take client memory here
    expectWaited("glDrawArrays", [&] { gl.glDrawArrays(GL_POINTS, 0, 1); });

    gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER);
    // Deleting the bound vertex array brings back array 0, which has no element buffer; the one
    // just bound goes with the deleted array.
    gl.glDeleteVertexArrays(1, &vertex_array);
    EXPECT_FALSE(isOffset());
}

// Another context of the share group deletes buffers that stay bound here, nameless, and the name
// comes back for a buffer that this context deletes in turn: the old bindings outlive the delete.
TEST_F(GltDraws, BuffersDeletedInAnotherContextStayBoundWithoutTheirNames) {
    const EGLContext context = gl.eglGetCurrentContext();
    GLuint vertex_array = 0;
    gl.glGenVertexArrays(1, &vertex_array);
    gl.glBindVertexArray(vertex_array);
    gl.glEnableVertexAttribArray(0);
    const GLuint elements = gl.newBuffer(GL_ELEMENT_ARRAY_BUFFER);
    const GLuint vertices = gl.newBuffer(GL_ARRAY_BUFFER);
    const GLuint pixels = gl.newBuffer(GL_PIXEL_UNPACK_BUFFER);
    gl.drain();

    gl.useNewContext(3, context);
    const GLuint deleted[] = {elements, vertices, pixels};
    gl.glDeleteBuffers(3, deleted);
    gl.drain();
    gl.makeCurrent(context);
    GLuint reused[3] = {};
    gl.glGenBuffers(3, reused);
    ASSERT_THAT(reused, testing::UnorderedElementsAreArray(deleted));
    // Binding makes this name a buffer again, while the other two are merely reserved when they
    // are deleted.
    gl.glBindBuffer(GL_COPY_READ_BUFFER, reused[0]);
    gl.glDeleteBuffers(3, reused);

    // Each binding may now hold the old buffer, or be empty: only the driver can tell.
    const GLubyte index = 0;
    expectWaited("glDrawElements",
                 [&] { gl.glDrawElements(GL_POINTS, 1, GL_UNSIGNED_BYTE, &index); });
    // The driver must get the caller's own value, as it alone can tell an offset from an address.
    EXPECT_EQ(fake::lastCall("glDrawElements").args[3], toBits(&index));
    gl.glBindVertexArray(0);
    const GuardedMemory array(12);
    floats(array.data());
    expectWaited("glDrawArrays", [&] { gl.glDrawArrays(GL_POINTS, 0, 1); });
    const GuardedMemory texels(4);
    expectWaited("glTexImage2D", [&] {
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        texels.data());
    });
    EXPECT_EQ(fake::lastCall("glTexImage2D").args.back(), toBits(texels.data()));
}

// Under each kind of program, the worker points the driver at copies of what it reads.
TEST(GltProgramDraws, CopyOnlyTheArraysThatTheProgramReads) {
    for (const auto& [what, use, copied] : programCases()) {
        SCOPED_TRACE(what);
        Glt gl;
        gl.useThreadedContext();
        ArraysAndProgram p(gl);
        use(p);
        gl.drain();
        // Setting up the arrays makes pointer calls too; clearing them leaves those of the draw.
        fake::clearCalls();
        gl.glDrawArrays(GL_POINTS, 0, 3);
        gl.drain();
        EXPECT_EQ(fake::lastCall("glDrawArrays").thread_name, kWorker);
        EXPECT_EQ(p.copied(), copied);
    }
}

// An unread array may end anywhere: a draw of many vertices from a buffer reads none of it.
TEST(GltProgramDraws, LeaveAnArrayThatTheProgramDoesNotReadUnread) {
    Glt gl;
    gl.useThreadedContext();
    const UnreadArray arrays(gl);
    gl.drain();
    fake::clearCalls();
    gl.glDrawArrays(GL_TRIANGLES, 0, UnreadArray::kVertices);
    gl.drain();
    EXPECT_EQ(fake::lastCall("glDrawArrays").thread_name, kWorker);
    // Any pointer call here would mean that an array was copied for the draw.
    EXPECT_THAT(fake::calls("glVertexAttribPointer"), testing::IsEmpty());
}

}  // namespace
}  // namespace test
