// Valid calls with one argument made hostile: those of which an engine copies, sizes, translates or
// remembers something. The run on the bare driver shows that the driver survives them all.

#include <algorithm>
#include <climits>
#include <cstdio>

#include "tests/soundness/hostile/scene.h"
#include "tests/support/entry_points.h"

namespace soundness {
namespace {

using test::Bits;

// Each is cut to the width of its parameter. Several overflow 32 bits once multiplied by a size.
constexpr int64_t kHostile[] = {INT_MIN,     -1,          0,        3,
                                33,          0xDEAD,      0x4'0000, 0x100'0000,
                                0x1000'0001, 0x4000'0000, INT_MAX,  INT64_MAX - 3};

// One parameter of a call: the value that works, and the values to try in its place. The C++ type
// picks the list. An integer gets all of kHostile, while a pointer gets none and stays as it is
// unless nullable() or handle() wraps it.
struct Argument {
    template <std::integral T>
    Argument(T number) : valid(number), hostile(std::begin(kHostile), std::end(kHostile)) {}
    template <class T>
    Argument(T* pointer) : valid(test::toBits(pointer)) {}
    // `nullptr` is not a T*, so the template above cannot take it. A plain 0 still goes to the
    // integer constructor, and so gets the whole list.
    Argument(std::nullptr_t) : valid(0) {}
    // Keeps the valid value of `given` but replaces its list. Braces in a table such as {0, {-1,
    // 0xDEAD}} end up here.
    Argument(const Argument& given, std::vector<int64_t> values)
        : valid(given.valid), hostile(std::move(values)) {}

    Bits valid;
    // When empty, mutate() makes no call for this position, though `valid` is still passed while
    // the other arguments vary.
    std::vector<int64_t> hostile;
};

// Mesa itself does not survive more than `limit` here.
Argument upTo(int64_t limit, Argument number) {
    // Compares the 64-bit value, before it is cut to the parameter's width. So INT64_MAX - 3,
    // which would arrive as -4 in 32 bits, goes with any lower limit. INT_MIN and -1 stay under
    // every limit used here.
    std::erase_if(number.hostile, [&](int64_t value) { return value > limit; });
    return number;
}

// The driver acts on a large value, and reads that far or runs that long.
Argument modest(Argument number) {
    // Of kHostile, this leaves INT_MIN, -1 and 0.
    return upTo(0, std::move(number));
}

// The driver adds a size to it without a check.
Argument offset() {
    // Loses just INT_MAX and INT64_MAX - 3.
    return upTo(0x4000'0000, 0);
}

// An engine cannot know that the driver will reject a size of a few MiB, and copies that much.
Argument byteCount(Argument number) {
    // Takes out 0x4'0000 and 0x100'0000, the second being exactly 16 << 20. 0xDEAD lies below the
    // gap and 0x1000'0001 above it, so both are still tried.
    std::erase_if(number.hostile,
                  [](int64_t value) { return value > 0xFFFF && value <= 16 << 20; });
    return number;
}

// Pins an argument while the rest of its row varies. The pinned value may itself be one that GL
// rejects or ignores, which lets the others take larger values.
Argument kept(const Argument& number) {
    return {number, {}};
}

Argument nullable(const void* pointer) {
    return {pointer, {0}};
}

// The driver looks a handle up before it follows it.
Argument handle(const void* pointer) {
    return {pointer, {0, 1, 4097, 0xDEAD, -1}};
}

// `name` must be one that test::entryPoints() lists, since make() finds the signature by it. The
// arguments stand in the order of the parameters, one for each.
struct Call {
    const char* name;
    std::vector<Argument> arguments;
};

// The rows are no sequence: mutate() builds a new Scene before each call, so the glUnmapBuffer row
// does not follow the mapping rows. In all these builders the number and order of rows must not
// depend on the scene, because mutate() picks a row by its index.
std::vector<Call> bufferCalls(const Scene& s, void* memory) {
    constexpr GLbitfield kOrphan =
        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    // The two glBufferData rows share the work. The first tries null data, and sizes of 0 or less;
    // the second pins its target and tries the large sizes with readable data in mind, never with
    // null.
    return {
        {"glBindBuffer", {GL_COPY_READ_BUFFER, s.buffer}},
        {"glBindBuffer", {kept(GL_ARRAY_BUFFER), s.buffer}},
        {"glBindBufferBase", {GL_UNIFORM_BUFFER, 0, s.buffer}},
        {"glBindBufferRange", {GL_UNIFORM_BUFFER, 0, s.buffer, 0, 16}},
        {"glBufferData", {GL_ARRAY_BUFFER, modest(64), nullable(memory), GL_STATIC_DRAW}},
        {"glBufferData", {kept(GL_COPY_WRITE_BUFFER), byteCount(64), memory, GL_STATIC_DRAW}},
        {"glBufferSubData", {GL_ARRAY_BUFFER, offset(), byteCount(16), nullable(memory)}},
        {"glCopyBufferSubData",
         {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER, offset(), upTo(INT_MAX, 16), 16}},
        {"glMapBufferRange", {GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT}},
        {"glMapBufferRange", {GL_ARRAY_BUFFER, 0, Scene::kBufferSize, kOrphan}},
        {"glMapBufferOES", {GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES}},
        {"glFlushMappedBufferRange", {GL_ARRAY_BUFFER, 0, 16}},
        {"glUnmapBuffer", {GL_ARRAY_BUFFER}},
    };
}

std::vector<Call> imageCalls(const Scene& s, void* memory) {
    // An ETC2 block of this format holds 4x4 texels in 8 bytes, so byteCount(8) is the exact size
    // of the 4x4 images below.
    constexpr GLenum kEtc = GL_COMPRESSED_RGB8_ETC2;
    constexpr GLenum kByte = GL_UNSIGNED_BYTE;
    // Where Mesa survives it, a side of 2^24 makes a volume's size overflow 64 bits.
    const Argument side = upTo(TAVI_WIDEST_TEXTURE, 4);
    const Argument pixels = nullable(memory);
    return {
        {"glActiveTexture", {GL_TEXTURE0}},
        {"glBindTexture", {GL_TEXTURE_2D, s.texture}},
        {"glBindSampler", {0, s.sampler}},
        {"glPixelStorei", {GL_UNPACK_ALIGNMENT, 1}},
        {"glPixelStorei", {GL_UNPACK_ROW_LENGTH, modest(4)}},
        {"glPixelStorei", {GL_UNPACK_SKIP_ROWS, modest(1)}},
        {"glPixelStorei", {GL_UNPACK_SKIP_IMAGES, 1}},
        {"glPixelStorei", {GL_UNPACK_IMAGE_HEIGHT, 4}},
        {"glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, kByte, pixels}},
        {"glTexImage3D", {GL_TEXTURE_3D, 0, GL_RGBA, side, side, side, 0, GL_RGBA, kByte, pixels}},
        {"glTexSubImage2D", {GL_TEXTURE_2D, 0, offset(), offset(), 4, 4, GL_RGBA, kByte, pixels}},
        {"glTexSubImage3D",
         {GL_TEXTURE_3D, 0, offset(), offset(), offset(), 4, 4, 4, GL_RGBA, kByte, pixels}},
        {"glCompressedTexImage2D", {GL_TEXTURE_2D, 0, kEtc, side, side, 0, byteCount(8), pixels}},
        {"glCompressedTexSubImage2D", {GL_TEXTURE_2D, 0, 0, 0, 4, 4, kEtc, byteCount(8), pixels}},
        {"glCompressedTexImage3D",
         {GL_TEXTURE_2D_ARRAY, 0, kEtc, side, side, upTo(0x100'0000, 1), 0, byteCount(8), pixels}},
        {"glTexStorage2D", {GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4}},
        {"glTexParameteriv", {GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, memory}},
        {"glSamplerParameterfv", {s.sampler, GL_TEXTURE_MIN_LOD, memory}},
        {"glGetTexParameteriv", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, memory}},
    };
}

std::vector<Call> framebufferCalls(const Scene& s, void* memory) {
    // Static, since an Argument stores only the address, and the call is made after this function
    // has returned.
    static constexpr GLenum kAttachments[] = {GL_COLOR_ATTACHMENT0};
    constexpr GLenum kColor = GL_COLOR_ATTACHMENT0;
    // The second glInvalidateFramebuffer row pins a target that GL rejects, so its count can take
    // the whole list where the row with a real target has to stay modest.
    return {
        {"glBindFramebuffer", {GL_FRAMEBUFFER, s.framebuffer}},
        {"glBindRenderbuffer", {GL_RENDERBUFFER, s.renderbuffer}},
        {"glFramebufferTexture2D", {GL_FRAMEBUFFER, kColor, GL_TEXTURE_2D, s.texture, 0}},
        {"glFramebufferTextureLayer", {GL_FRAMEBUFFER, kColor, s.volume, 0, 0}},
        {"glFramebufferRenderbuffer", {GL_FRAMEBUFFER, kColor, GL_RENDERBUFFER, s.renderbuffer}},
        {"glDrawBuffers", {1, memory}},
        {"glReadBuffer", {{kColor, {-1, 0xDEAD, GL_BACK}}}},
        {"glInvalidateFramebuffer", {GL_FRAMEBUFFER, modest(1), kAttachments}},
        {"glInvalidateFramebuffer", {kept(0xDEAD), 1, memory}},
        {"glClearBufferfv", {GL_COLOR, 0, memory}},
        {"glReadPixels", {offset(), offset(), modest(2), 2, GL_RGBA, GL_UNSIGNED_BYTE, memory}},
    };
}

std::vector<Call> drawCalls(const Scene& s, void* memory) {
    constexpr GLenum kShort = GL_UNSIGNED_SHORT;
    const Argument count = modest(3);
    // Large counts are tried only where nothing gets drawn: with the invalid mode 0xDEAD, or with
    // an instance count pinned to 0. In the same way, glDrawElementsBaseVertex pins its count to 0
    // so that the base vertex can take any value.
    return {
        {"glBindVertexArray", {s.vertex_array}},
        {"glBindTransformFeedback", {GL_TRANSFORM_FEEDBACK, s.feedback}},
        {"glEnableVertexAttribArray", {{0, {-1, INT_MIN, 33, INT_MAX}}}},
        {"glDisableVertexAttribArray", {0}},
        {"glVertexAttribPointer", {1, 2, GL_FLOAT, GL_FALSE, 0, nullptr}},
        {"glVertexAttribIPointer", {1, 2, GL_INT, 0, nullptr}},
        {"glVertexAttribDivisor", {0, 0}},
        {"glVertexAttrib4fv", {0, memory}},
        {"glVertexAttribFormat", {0, 2, GL_FLOAT, GL_FALSE, 0}},
        {"glVertexAttribBinding", {0, 0}},
        {"glVertexBindingDivisor", {0, 0}},
        {"glBindVertexBuffer", {0, s.buffer, 0, 8}},
        {"glGetVertexAttribiv", {0, GL_VERTEX_ATTRIB_ARRAY_SIZE, memory}},
        {"glGetVertexAttribPointerv", {0, GL_VERTEX_ATTRIB_ARRAY_POINTER, memory}},
        {"glDrawArrays", {GL_TRIANGLES, modest(0), count}},
        {"glDrawArrays", {kept(0xDEAD), 0, 3}},
        {"glDrawArraysInstanced", {GL_TRIANGLES, modest(0), count, modest(2)}},
        {"glDrawArraysInstanced", {kept(GL_TRIANGLES), 0, 3, kept(0)}},
        {"glDrawElements", {GL_TRIANGLES, count, kShort, memory}},
        {"glDrawElements", {kept(0xDEAD), 3, kShort, nullable(memory)}},
        {"glDrawElementsInstanced", {GL_TRIANGLES, count, kShort, memory, modest(2)}},
        {"glDrawRangeElements", {GL_TRIANGLES, 0, 2, count, kShort, memory}},
        {"glDrawElementsBaseVertex", {GL_TRIANGLES, kept(0), kShort, memory, 0}},
        {"glDrawArraysIndirect", {GL_TRIANGLES, nullptr}},
    };
}

std::vector<Call> programCalls(const Scene& s, void* memory) {
    // GL ignores a uniform at location -1, so the glUniform1iv row can try every count, and null.
    // glDeleteProgram gets only made-up names, as all scenes are built from the same program_.
    return {
        {"glUseProgram", {s.program}},
        {"glUniform4fv", {s.color_location, 1, memory}},
        {"glUniform1iv", {kept(-1), 1, nullable(memory)}},
        {"glUniformMatrix4fv", {s.color_location, 1, GL_FALSE, memory}},
        {"glProgramUniform4fv", {s.program, s.color_location, 1, memory}},
        {"glUniformBlockBinding", {s.program, 0, 0}},
        {"glGetProgramiv", {s.program, GL_DELETE_STATUS, memory}},
        {"glGetProgramInfoLog", {s.program, 16, nullable(memory), memory}},
        {"glDeleteProgram", {{0, {-1, 0xDEAD}}}},
    };
}

std::vector<Call> stateCalls(const Scene& s, void* memory) {
    // In a row with one argument the valid value is never sent: glDeleteSync gets the values from
    // handle(), but not the real fence.
    return {
        {"glEnable", {GL_DITHER}},
        {"glEnablei", {GL_BLEND, 0}},
        {"glIsEnabledi", {GL_BLEND, 0}},
        {"glStencilFuncSeparate", {GL_FRONT, GL_ALWAYS, 0, 0}},
        {"glGetIntegerv", {GL_VIEWPORT, memory}},
        {"glGetIntegeri_v", {GL_UNIFORM_BUFFER_BINDING, 0, memory}},
        {"glGetStringi", {GL_EXTENSIONS, 0}},
        {"glBeginQuery", {GL_ANY_SAMPLES_PASSED, s.query}},
        {"glEndQuery", {GL_ANY_SAMPLES_PASSED}},
        {"glGetQueryiv", {GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, memory}},
        {"glGetQueryObjectuiv", {s.query, GL_QUERY_RESULT, memory}},
        {"glFenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE, 0}},
        {"glClientWaitSync", {handle(s.fence), GL_SYNC_FLUSH_COMMANDS_BIT, 0}},
        {"glWaitSync", {handle(s.fence), 0, GL_TIMEOUT_IGNORED}},
        {"glGetSynciv", {handle(s.fence), GL_SYNC_STATUS, 1, nullable(memory), memory}},
        {"glIsSync", {handle(s.fence)}},
        {"glDeleteSync", {handle(s.fence)}},
    };
}

std::vector<Call> nameCalls(const Scene&, void* memory) {
    // Static for the same reason as kAttachments: only its address is kept.
    static constexpr GLuint kWildNames[] = {0, 0xDEAD, 0xFFFFFF, 0x1000000, INT_MAX, UINT_MAX};
    std::vector<Call> calls;
    for (const char* name : {"glGenBuffers", "glGenTextures", "glGenSamplers", "glGenRenderbuffers",
                             "glGenFramebuffers", "glGenVertexArrays", "glGenTransformFeedbacks"}) {
        // The null array goes with a count of 1; the counts INT_MIN, -1 and 0 go with real memory.
        calls.push_back({name, {modest(1), nullable(memory)}});
    }
    for (const char* name : {"glDeleteBuffers", "glDeleteTextures", "glDeleteSamplers",
                             "glDeleteRenderbuffers", "glDeleteFramebuffers", "glDeleteQueries",
                             "glDeleteVertexArrays", "glDeleteTransformFeedbacks"}) {
        // The largest count is the array's own size, 6, so no call asks the driver to read past
        // its end.
        calls.push_back({name, {{0, {-1, INT_MIN, std::size(kWildNames)}}, kWildNames}});
        calls.push_back({name, {kept(0), nullable(memory)}});
    }
    // Makes a single call: a count of 1 with a null array.
    calls.push_back({"glDeleteTextures", {kept(1), nullable(memory)}});
    return calls;
}

using Calls = std::vector<Call> (*)(const Scene&, void* memory);

// The last line that is printed names the call that crashed.
void make(const Call& call, size_t position, int64_t value) {
    std::vector<Bits> bits;
    for (const Argument& argument : call.arguments) bits.push_back(argument.valid);
    // Just this argument differs from a valid call.
    bits[position] = value;
    std::printf("%s, argument %zu: %#llx\n", call.name, position,
                static_cast<unsigned long long>(value));
    // Without the flush, a crash in the call could lose the line that names it.
    std::fflush(stdout);

    const auto entries = test::entryPoints();
    const auto entry =
        std::ranges::find(entries, std::string_view(call.name), &test::EntryPoint::name);
    // A row with a wrong number of arguments fails here, before the call. The assertion returns
    // from make() only, so mutate() goes on with the next value.
    ASSERT_EQ(entry->signature.params.size(), bits.size());
    entry->signature.invoke(TAVI::addressOf(eglGetProcAddress(call.name)), bits.data());
}

class Mutation : public Hostile {
protected:
    void mutate(Calls calls) {
        start();
        // Used for its row counts and hostile lists alone. The Scene is a temporary that ends with
        // this statement, so the valid values in `shapes` are not passed to any call.
        const std::vector<Call> shapes = calls(Scene(program_), zone());
        for (size_t row = 0; row < shapes.size(); ++row) {
            for (size_t position = 0; position < shapes[row].arguments.size(); ++position) {
                // For example, the glDrawArrays row with GL_TRIANGLES makes 12 calls for the mode,
                // 3 for the first vertex and 3 for the count, each with its own Scene.
                for (const int64_t value : shapes[row].arguments[position].hostile) {
                    const Scene scene(program_);
                    // Builds the table again, so that the valid names and handles are those of the
                    // scene that is alive now.
                    make(calls(scene, zone())[row], position, value);
                    scene.use();
                }
            }
        }
    }
};

// Each test passes the builder itself and not its result, because mutate() runs it again for every
// scene.
TEST_F(Mutation, Buffers) {
    mutate(bufferCalls);
}
TEST_F(Mutation, Images) {
    mutate(imageCalls);
}
TEST_F(Mutation, Framebuffers) {
    mutate(framebufferCalls);
}
TEST_F(Mutation, Draws) {
    mutate(drawCalls);
}
TEST_F(Mutation, Programs) {
    mutate(programCalls);
}
TEST_F(Mutation, State) {
    mutate(stateCalls);
}
TEST_F(Mutation, Names) {
    mutate(nameCalls);
}

}  // namespace
}  // namespace soundness
