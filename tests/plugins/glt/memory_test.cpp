// Copies, texture uploads and buffer mappings.

#include <climits>

#include "tests/plugins/glt/fixture.h"

namespace test {
namespace {

// Runs the GL calls that hand over application memory, in threaded mode, and checks what the
// driver receives. Two opposite checks carry most of the tests: whileStalled hangs if a call waits
// for the blocked worker, so what passes there was queued, while expectWaited demands that the
// call be done on return with the application's own pointer. Handlers set with fake::on stand in
// for the driver's reading of the memory, so a test can compare a copy byte by byte. Mapping tests
// write through the returned pointer and read the buffer back with contents().
constexpr GLbitfield kStreaming =
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;

class GltMemory : public testing::Test {
protected:
    GltMemory() { context = gl.useThreadedContext(); }

    // The call must have reached the driver by the time it returns, with the pointer untouched.
    void expectWaited(std::string_view name, const void* pointer, std::function<void()> call) {
        // Draining before the record is cleared keeps calls queued earlier from being counted
        // below.
        gl.drain();
        fake::clearCalls();
        // The handler keeps the fake driver from reading the pointer, which may be null, bogus or
        // too short. It stays installed afterwards, so a test that needs the default behaviour
        // back must reset it with an empty handler.
        fake::on(name, [](fake::Call&) { return 0; });
        call();
        // There is no drain before this line on purpose: a call that was merely queued might not
        // be recorded yet. The pointer has to be the last argument of the GL function.
        ASSERT_EQ(fake::calls(name).size(), 1) << name;
        EXPECT_EQ(fake::lastCall(name).args.back(), toBits(pointer)) << name;
    }

    // Reads the first `size` bytes of the buffer bound to `target`. The string takes its copy
    // before the unmapping, after which the mapped pointer is no longer valid.
    std::string contents(GLenum target, size_t size) {
        const std::string text(
            static_cast<const char*>(gl.glMapBufferRange(target, 0, size, GL_MAP_READ_BIT)), size);
        gl.glUnmapBuffer(target);
        return text;
    }

    Glt gl;
    EGLContext context;
};

TEST_F(GltMemory, NamesAreNotMadeAheadOfABindThatTakesOne) {
    GLuint name = 0;
    // Neither glGenTextures can ask the blocked driver, so both names must come from a stock that
    // the plugin already holds.
    gl.whileStalled([&] {
        gl.glGenTextures(1, &name);
        gl.glBindTexture(GL_TEXTURE_2D, name);
        gl.glGenTextures(1, &name);
    });

    // Binding a deleted or never generated name takes that name for a new object. A stock fetched
    // before such a bind could hand out the same name again, so the driver must see exactly these
    // five calls in this order, with no extra generation ahead of a bind.
    fake::clearCalls();
    gl.glDeleteTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    gl.glGenTextures(1, &name);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 77);
    gl.glGenBuffers(1, &name);
    std::vector<std::string_view> order;
    for (const fake::Call& call : fake::calls()) order.push_back(call.name);
    EXPECT_THAT(order, testing::ElementsAre("glDeleteTextures", "glBindTexture", "glGenTextures",
                                            "glBindBuffer", "glGenBuffers"));
}

// Only 16 bytes stand behind the pointer, so copying by any of these counts would run past them.
// The counts also probe the arithmetic: for glUniform4fv, 1 << 28 vectors of 16 bytes are 2^32
// bytes, which is 0 in 32 bits, and an INT_MAX by INT_MAX image of 16-byte pixels is about 2^66
// bytes, too many for 64 bits.
TEST_F(GltMemory, WhatCannotBeSizedWaitsWithTheApplicationsPointer) {
    const GuardedMemory memory(16);
    const auto* p = reinterpret_cast<const GLfloat*>(memory.data());
    const auto* names = reinterpret_cast<const GLuint*>(p);
    const auto image = [&](GLsizei width, GLsizei height, GLenum type, const void* pixels) {
        expectWaited("glTexImage2D", pixels, [&] {
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, type, pixels);
        });
    };
    for (const GLsizei count : {-1, INT_MIN, 1 << 28, INT_MAX}) {
        expectWaited("glUniform4fv", p, [&] { gl.glUniform4fv(0, count, p); });
        expectWaited("glDrawBuffers", p, [&] { gl.glDrawBuffers(count, names); });
        expectWaited("glBufferSubData", p,
                     [&] { gl.glBufferSubData(GL_ARRAY_BUFFER, 0, count, p); });
        expectWaited("glCompressedTexImage2D", p,
                     [&] { gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, 0, count, p); });
        expectWaited("glDrawElements", p,
                     [&] { gl.glDrawElements(GL_POINTS, count, GL_UNSIGNED_INT, p); });
        image(count, count, GL_FLOAT, p);
    }
    expectWaited("glDeleteBuffers", p, [&] { gl.glDeleteBuffers(-1, names); });
    expectWaited("glVertexAttrib4fv", nullptr, [&] { gl.glVertexAttrib4fv(0, nullptr); });
    // Address 64 is not null, yet it cannot be an offset either, as no unpack buffer is bound. The
    // next two have no size to copy by: an empty image, and a format and type that do not go
    // together, which is also logged.
    image(1, 1, GL_UNSIGNED_BYTE, fromBits<void*>(64));
    image(0, 0, GL_UNSIGNED_BYTE, p);
    image(1, 1, GL_INT, p);
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: invalid format: 6408, type: 5124 combination"));
    EXPECT_TRUE(gl.hasLogged("D/libTAVI: glt warning: unknown texture format"));
}

// With nothing to copy, a call need not wait. A count of 0 drops even a valid pointer, so the
// driver gets null in all three cases.
TEST_F(GltMemory, NullAndEmptyMemoryIsPostedAsNull) {
    const GLint value = 0;
    gl.whileStalled([&] {
        gl.glUniform1iv(0, 0, &value);
        gl.glUniform2fv(0, 3, nullptr);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_HALF_FLOAT_OES, nullptr);
    });
    for (const char* name : {"glUniform1iv", "glUniform2fv", "glTexImage2D"}) {
        EXPECT_EQ(fake::lastCall(name).args.back(), 0) << name;
    }
}

// The vector forms reach the driver as the scalar functions, with the values inside the queued
// call. The arrays change while the worker is blocked, so a queued pointer would deliver 0 for the
// last component.
TEST_F(GltMemory, AConstantAttributeIsPostedByValue) {
    GLfloat floats[] = {1, 2, 3};
    GLuint integers[] = {5, 6, 7, 8};
    gl.whileStalled([&] {
        gl.glVertexAttrib3fv(9, floats);
        gl.glVertexAttribI4uiv(9, integers);
        floats[2] = integers[3] = 0;
    });
    EXPECT_THAT(fake::lastCall("glVertexAttrib3f").args,
                testing::ElementsAre(9, toBits(1.F), toBits(2.F), toBits(3.F)));
    EXPECT_THAT(fake::lastCall("glVertexAttribI4ui").args, testing::ElementsAre(9, 5, 6, 7, 8));
}

// Enough to go round the scratch memory and the heap allowance several times.
TEST_F(GltMemory, CopiesOfEverySizeOutlastTheirCallsInALongQueue) {
    const GuardedMemory memory(1 << 20);
    std::atomic<int> intact = 0;
    fake::setRecording(false);
    // The buffer offset doubles as the offset of the source, which lets the handler find the bytes
    // to compare with. It also requires each copy to be aligned to 16 bytes.
    fake::on("glBufferSubData", [&](fake::Call& call) {
        const auto* copy = call.arg<const uint8_t*>(3);
        intact += std::memcmp(copy, memory.data() + call.args[1], call.args[2]) == 0 &&
                  call.args[3] % 16 == 0;
        return 0;
    });
    constexpr int kCalls = 3000;
    for (int i = 0; i < kCalls; ++i) {
        // Every thirtieth copy is 900,000 bytes and the others have 1 to 9000, so call 1 has 38.
        // The 100 large ones alone come to 90 MB. The furthest read ends at 2970 + 900,000, within
        // the 1 MiB source.
        const GLsizeiptr size = i % 30 == 0 ? 900'000 : i * 37 % 9000 + 1;
        gl.glBufferSubData(GL_ARRAY_BUFFER, i, size, memory.data() + i);
    }
    gl.drain();
    EXPECT_EQ(intact, kCalls);
}

TEST_F(GltMemory, TheQueueHoldsAtMost32MiBOfCopies) {
    const std::vector<uint8_t> block(4 << 20);
    std::atomic<size_t> run = 0;
    // The stall must outlive the releaser, which uses it. Being declared later, the releaser is
    // destroyed first, and its destructor joins.
    fake::Stall stall("glBufferSubData");
    fake::on("glBufferSubData", [&](fake::Call&) { return ++run; });
    std::jthread releaser;
    for (size_t posted = 1; posted <= 40; ++posted) {
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, block.size(), block.data());
        // Eight blocks of 4 MiB fill the 32 MiB. The ninth call may return only after a block has
        // been run, so the difference stays at 8 or less. It cannot wrap below zero, since a block
        // is run only after it is posted.
        EXPECT_LE(posted - run, 8);
        // The release comes from another thread because this one is about to block in the ninth
        // call.
        if (posted == 8) releaser = std::jthread([&] { stall.release(); });
    }
    gl.drain();
}

TEST_F(GltMemory, AnUploadCopiesExactlyWhatTheUnpackStateSelects) {
    // `begin` and `end` bound the bytes that the driver reads, counted from the application's
    // pointer. A row has 9 bytes, padded to 12 by the initial alignment of 4, but the last row has
    // no padding: 12 + 9. A row length of 5 with alignment 8 gives rows of 16, and skipping a row
    // and two pixels starts at 16 + 6 = 22. Invalid values leave the state as it was, and the
    // image settings count only in 3D, where an image of 4 rows takes 64 bytes.
    struct Case {
        std::vector<std::pair<GLenum, GLint>> stores;  // they add up from case to case
        GLsizei depth;                                 // 0 for a 2D upload
        size_t begin, end;
    };
    // 3 by 2 pixels of three bytes.
    const Case cases[] = {
        {{{GL_PACK_ALIGNMENT, 1}}, 0, 0, 12 + 9},
        {{{GL_UNPACK_ALIGNMENT, 1}}, 0, 0, 9 + 9},
        {{{GL_UNPACK_ALIGNMENT, 3}, {GL_UNPACK_ALIGNMENT, 0}, {GL_UNPACK_ROW_LENGTH, -1}},
         0,
         0,
         18},
        {{{GL_UNPACK_ROW_LENGTH, 2}}, 0, 0, 6 + 9},
        {{{GL_UNPACK_ROW_LENGTH, 5}, {GL_UNPACK_ALIGNMENT, 8}}, 0, 0, 16 + 9},
        {{{GL_UNPACK_SKIP_PIXELS, 2}, {GL_UNPACK_SKIP_ROWS, 1}}, 0, 22, 22 + 16 + 9},
        {{{GL_UNPACK_IMAGE_HEIGHT, 4}, {GL_UNPACK_SKIP_IMAGES, 1}}, 0, 22, 22 + 16 + 9},
        {{}, 2, 64 + 22, 64 + 22 + 64 + 16 + 9},
    };
    for (const Case& c : cases) {
        const char* name = c.depth ? "glTexSubImage3D" : "glTexSubImage2D";
        std::vector<uint8_t> read;
        fake::on(name, [&](fake::Call& call) {
            // The driver adds the skips itself, so the pointer it is given must be placed as if
            // the skipped bytes had been copied too.
            const auto* pixels = fromBits<const uint8_t*>(call.args.back());
            read.assign(pixels + c.begin, pixels + c.end);
            return 0;
        });
        // The memory ends with the last byte that the upload needs, so a copy that rounds up to
        // whole rows reads too far.
        const GuardedMemory memory(c.end);
        gl.whileStalled([&] {
            for (const auto& [pname, value] : c.stores) gl.glPixelStorei(pname, value);
            c.depth ? gl.glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 3, 2, c.depth, GL_RGB,
                                         GL_UNSIGNED_BYTE, memory.data())
                    : gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE,
                                         memory.data());
            // Spoils the source before the worker can run, so that only a copy made during the
            // call matches the pattern.
            memory.poison();
        });
        EXPECT_EQ(read, GuardedMemory::pattern(c.begin, c.end)) << &c - cases;
    }
}

// A driver before GLES 3 may refuse them, and then reads the pixels as if they were not set.
TEST_F(GltMemory, BeforeGles3AnUnpackValueOrBufferMakesAnUploadWait) {
    const GLuint pixel = 0;
    const auto upload = [&] {
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    };
    for (const EGLint version : {1, 2}) {
        gl.useThreadedContext(version);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.whileStalled(upload);
        // Alignment exists in every version, so it is followed and the upload is still copied and
        // queued. Argument 8 is the pixel pointer.
        EXPECT_NE(fake::lastCall("glTexSubImage2D").arg<const GLuint*>(8), &pixel) << version;

        gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
        expectWaited("glTexSubImage2D", &pixel, upload);
        // Back to 0, so that the bound buffer alone accounts for the next wait.
        gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        gl.newBuffer(GL_PIXEL_UNPACK_BUFFER);
        expectWaited("glTexSubImage2D", &pixel, upload);
        fake::on("glTexSubImage2D", {});
    }
}

TEST_F(GltMemory, PixelsAreAnOffsetOnlyWhileAnUnpackBufferIsBound) {
    const GLuint pixel = 0;
    const auto uploaded = [&] {
        gl.whileStalled(
            [&] { gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_BYTE, &pixel); });
        return fake::lastCall("glTexSubImage2D").arg<const GLuint*>(8);
    };
    const GLuint buffer = gl.newBuffer(GL_PIXEL_UNPACK_BUFFER);
    // With the buffer bound, the address is a mere number to pass on, and the upload is queued
    // without a copy.
    EXPECT_EQ(uploaded(), &pixel);
    // Deleting a bound buffer unbinds it, so the same argument is a pointer again and must be
    // copied.
    gl.glDeleteBuffers(1, &buffer);
    EXPECT_NE(uploaded(), &pixel);
    // The unpack buffer is not an indexed target. Were the refused binding recorded as if it had
    // worked, the next upload would queue the application's pointer uncopied.
    gl.glBindBufferBase(GL_PIXEL_UNPACK_BUFFER, 0, 7);  // rejected by GL
    EXPECT_NE(uploaded(), &pixel);
}

TEST_F(GltMemory, AStreamingMappingNeverWaitsAndReachesTheBuffer) {
    gl.newBuffer(GL_ARRAY_BUFFER, 6, "......");
    gl.whileStalled([&] {
        // Bytes 1 to 3 of the six are mapped, which must turn "......" into ".abc.." and leave the
        // neighbours alone. The worker is blocked, so the pointer is handed out before the driver
        // has mapped anything.
        std::memcpy(gl.glMapBufferRange(GL_ARRAY_BUFFER, 1, 3, kStreaming), "abc", 3);
        EXPECT_TRUE(gl.glUnmapBuffer(GL_ARRAY_BUFFER));
    });
    EXPECT_EQ(contents(GL_ARRAY_BUFFER, 6), ".abc..");
}

TEST_F(GltMemory, AMappingCanEndInAnotherModeContextAndTarget) {
    const GLuint buffer = gl.newBuffer(GL_ARRAY_BUFFER);
    void* memory = gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 3, kStreaming);
    void* reported = nullptr;
    gl.glGetBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &reported);
    EXPECT_EQ(reported, memory);

    // The frame of queries brings on direct mode, and the new context shares the buffer. The
    // pointer must survive both, and the unmapping must find the mapping through the buffer, as
    // the target differs from the one it was mapped with.
    gl.frameOfQueries();
    gl.useNewContext(3, context);
    std::memcpy(memory, "abc", 3);
    gl.glBindBuffer(GL_TEXTURE_BUFFER, buffer);
    EXPECT_TRUE(gl.glUnmapBuffer(GL_TEXTURE_BUFFER));
    EXPECT_EQ(contents(GL_TEXTURE_BUFFER, 3), "abc");
}

// Each is followed without a line in the error log, which is kept for what the driver rejects.
TEST_F(GltMemory, EveryBufferTargetAndPixelFormatThatTheDriverTakesIsKnown) {
    const auto errors = [&] {
        const std::vector<std::string> lines = gl.device.log();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.starts_with("E/"); });
    };
    for (const GLenum target :
         {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER,
          GL_UNIFORM_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER, GL_COPY_READ_BUFFER,
          GL_COPY_WRITE_BUFFER, GL_SHADER_STORAGE_BUFFER, GL_DISPATCH_INDIRECT_BUFFER,
          GL_DRAW_INDIRECT_BUFFER, GL_ATOMIC_COUNTER_BUFFER, GL_TEXTURE_BUFFER}) {
        gl.newBuffer(target, 6, "......");
        std::memcpy(gl.glMapBufferRange(target, 1, 3, kStreaming), "abc", 3);
        EXPECT_TRUE(gl.glUnmapBuffer(target));
        EXPECT_EQ(contents(target, 6), ".abc..") << target;
        // A buffer left bound to GL_PIXEL_UNPACK_BUFFER would turn the pixel pointers below into
        // offsets.
        gl.glBindBuffer(target, 0);
    }

    // `bytes` is the size of one pixel. Packed types have one size whatever the number of
    // components: GL_RGB with GL_UNSIGNED_INT_5_9_9_9_REV takes 4, while GL_RGB with GL_SHORT
    // takes 3 * 2 = 6.
    struct Pair {
        GLenum format, type;
        size_t bytes;
    };
    const Pair pairs[] = {
        {GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4},
        {GL_SRGB_EXT, GL_UNSIGNED_BYTE, 3},
        {GL_SRGB_ALPHA_EXT, GL_UNSIGNED_BYTE, 4},
        {GL_RGBA, GL_HALF_FLOAT_OES, 8},
        {GL_RGB, GL_HALF_FLOAT_OES, 6},
        {GL_RG, GL_HALF_FLOAT_OES, 4},
        {GL_RED, GL_HALF_FLOAT_OES, 2},
        {GL_LUMINANCE_ALPHA, GL_HALF_FLOAT_OES, 4},
        {GL_LUMINANCE, GL_HALF_FLOAT_OES, 2},
        {GL_ALPHA, GL_HALF_FLOAT_OES, 2},
        {GL_LUMINANCE_ALPHA, GL_FLOAT, 8},
        {GL_LUMINANCE, GL_FLOAT, 4},
        {GL_ALPHA, GL_FLOAT, 4},
        {GL_RGBA, GL_UNSIGNED_SHORT, 8},
        {GL_RGB, GL_SHORT, 6},
        {GL_RG, GL_UNSIGNED_SHORT, 4},
        {GL_RED, GL_SHORT, 2},
        {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
        {GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4},
        {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4},
    };
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const Pair& pair : pairs) {
        const GuardedMemory memory(2 * pair.bytes);
        std::vector<uint8_t> read;
        fake::on("glTexSubImage2D", [&](fake::Call& call) {
            const auto* pixels = fromBits<const uint8_t*>(call.args.back());
            read.assign(pixels, pixels + 2 * pair.bytes);
            return 0;
        });
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, pair.format, pair.type, memory.data());
        gl.drain();
        // A changed pointer shows that the size was known and a copy made, since an unknown pair
        // would wait with the application's pointer.
        EXPECT_NE(fake::lastCall("glTexSubImage2D").args.back(), toBits(memory.data()))
            << pair.format << " " << pair.type;
        EXPECT_EQ(read, GuardedMemory::pattern(0, 2 * pair.bytes));
    }
    fake::on("glTexSubImage2D", {});  // its handler would read the memory of the last pair
    EXPECT_EQ(errors(), 0);

    // These two are meant to log errors, so they come after the count. A renderbuffer is no buffer
    // target, and GL_BGRA_EXT with GL_FLOAT is no known pair.
    const GLfloat pixel[4] = {};
    gl.glBindBuffer(GL_RENDERBUFFER, 1);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_BGRA_EXT, GL_FLOAT, pixel);
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: fatal: unkown buffer object target: 0x8d41"));
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: invalid format: 32993, type: 5126 combination"));
}

TEST_F(GltMemory, DeletionAndNewStorageEndAMapping) {
    const GLuint buffer = gl.newBuffer(GL_ARRAY_BUFFER);
    // Each ending leaves the first mapping without an unmap. Its "old" bytes must not be written
    // by the later glUnmapBuffer, which belongs to the second mapping.
    const std::function<void()> endings[] = {
        [&] { gl.glDeleteBuffers(1, &buffer), gl.glBindBuffer(GL_ARRAY_BUFFER, buffer); },
        [&] { gl.glBufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_STREAM_DRAW); },
    };
    for (const auto& end : endings) {
        std::memcpy(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 3, kStreaming), "old", 3);
        end();
        std::memcpy(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 3, GL_MAP_WRITE_BIT), "new", 3);
        gl.glUnmapBuffer(GL_ARRAY_BUFFER);
        EXPECT_EQ(contents(GL_ARRAY_BUFFER, 3), "new");
    }
}

// The shadow tells a name's buffers apart by a count of deletions that it keeps for groups of
// names. Deleting every other buffer deletes some of the mapped buffer's group, whichever it is.
TEST_F(GltMemory, AMappingKeepsItsWritesWhenOtherBuffersAreDeleted) {
    std::vector<GLuint> buffers(4097);
    const auto others = static_cast<GLsizei>(buffers.size() - 1);
    gl.glGenBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    // The loop never renews this binding, so the second round unmaps through one that is older
    // than all the deletions.
    gl.glBindBuffer(GL_COPY_READ_BUFFER, buffers[0]);  // before any of the deletions
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.glBufferData(GL_ARRAY_BUFFER, 3, "...", GL_STATIC_DRAW);
    // Makes the driver report the pointer of its latest mapping, whichever buffer that was for.
    fake::on("glGetBufferPointerv", [](fake::Call& call) {
        *call.arg<void**>(2) = fromBits<void*>(fake::lastCall("glMapBufferRange").result);
        return 0;
    });

    for (const GLenum target : {GL_ARRAY_BUFFER, GL_COPY_READ_BUFFER}) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        void* memory = gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 3, kStreaming);
        gl.glDeleteBuffers(others, &buffers[1]);
        // Gives the next round buffers to delete again.
        gl.glGenBuffers(others, &buffers[1]);
        void* reported = nullptr;
        gl.glGetBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &reported);
        EXPECT_EQ(reported, memory);
        // The text differs by round, so what the first round left in the buffer cannot pass for
        // the second's.
        std::memcpy(memory, target == GL_ARRAY_BUFFER ? "abc" : "def", 3);
        EXPECT_TRUE(gl.glUnmapBuffer(target));
        EXPECT_EQ(contents(GL_ARRAY_BUFFER, 3), target == GL_ARRAY_BUFFER ? "abc" : "def");
    }
}

TEST_F(GltMemory, AFailedMappingIsNullWheneverThatIsKnown) {
    EXPECT_EQ(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 8, kStreaming), nullptr);
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: glt error, map buffer fail no buffer bound"));
    gl.newBuffer(GL_ARRAY_BUFFER);
    // Neither length can be valid for a buffer of 64 bytes, and both are refused before the call
    // returns, even in threaded mode.
    for (const GLsizeiptr length : {GLsizeiptr{-1}, GLsizeiptr{1} << 40}) {
        EXPECT_EQ(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, length, kStreaming), nullptr);
    }
    // 100 bytes exceed the buffer's 64, but the result is not checked here: in threaded mode the
    // failure may show only when the worker maps the range, and it then goes to the log.
    gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 100, kStreaming);
    gl.glUnmapBuffer(GL_ARRAY_BUFFER);

    gl.frameOfQueries();
    EXPECT_TRUE(gl.hasLogged("E/libTAVI: glt error, unmapped backed range buffer"));
    // In direct mode the driver's answer is known at once, so the same request now returns null.
    // The mapping of all 64 bytes must then succeed, without a failed one being taken for a
    // mapping still in place.
    EXPECT_EQ(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 100, kStreaming), nullptr);
    EXPECT_NE(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 64, kStreaming), nullptr);
    EXPECT_FALSE(gl.hasLogged("E/libTAVI: glt error, map buffer fail, buffer already mapped"));
}

}  // namespace
}  // namespace test
