// Prints what Mesa shows and answers where the engine's two contexts could get out of step. It must
// print the same with and without the engine.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/headless_egl.h"

namespace {

using TAVI::test::HeadlessContext;
using TAVI::test::Pixel;

// Runs a fixed series of scenarios on a real driver and prints each pixel, state value and error
// that they read, so that two runs can be compared line by line. Each scenario makes contexts of
// its own. Those about drawing go through Row, which gives every draw a pixel to itself and reads
// the pixels back at the end. The show helpers take the pending error along with the value, so an
// error is printed once, on the first line after it arose. The scenario that exits the process
// with draws still queued has to come last.
constexpr Pixel kRed = 0xFF0000FF;
// A pixel holds its bytes in the order R, G, B, A, lowest first on a little-endian host:
// 0xFF00FF00 is 00 FF 00 FF in memory, opaque green.
constexpr Pixel kGreen = 0xFF00FF00;
constexpr Pixel kWhite = 0xFFFFFFFF;

GLuint gen(void (*function)(GLsizei, GLuint*)) {
    GLuint name = 0;
    function(1, &name);
    return name;
}

// The caller has computed `value` before glGetError runs here, so the error printed covers that
// query and whatever came before it since the last check. The value is in hex: 1000 prints as 3e8.
void show(const char* what, long value) {
    std::printf("%s: %lx, error %x\n", what, value, glGetError());
}

// A refused query leaves `value` alone, so -1 in the output marks a name that the context does not
// have. Fit for names of one value only, since GL would write the others past it.
GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Each draw colours the next pixel of the bottom row with attribute 0 times the texture.
class Row {
public:
    // `context` has its initializer run before this body, so the GL calls below have a context.
    // The vertex shader puts every point at the centre of clip space, and the viewport alone
    // decides which pixel it colours.
    Row() {
        const GLuint program = TAVI::test::buildProgram(
            "#version 300 es\n"
            "layout(location = 0) in vec4 color; out vec4 c;"
            "void main() { gl_Position = vec4(0, 0, 0, 1); gl_PointSize = 1.0; c = color; }",
            "#version 300 es\n"
            "precision mediump float; in vec4 c; uniform sampler2D t; out vec4 o;"
            "void main() { o = c * texture(t, vec2(0.5)); }");
        glUseProgram(program);
        glBindTexture(GL_TEXTURE_2D, gen(glGenTextures));
        // White leaves the attribute's colour as it is in the product. A single texel is also a
        // whole mipmap chain, so the default minifying filter can sample it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &kWhite);
        glBindBuffer(GL_ARRAY_BUFFER, gen(glGenBuffers));
        glBufferData(GL_ARRAY_BUFFER, 4, &kWhite, GL_DYNAMIC_DRAW);
        glVertexAttribPointer(0, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
        glEnableVertexAttribArray(0);
    }

    // With a viewport of one pixel, the point at the centre lands on pixel x_ of the bottom row.
    // x_ thus counts the draws since the last print(), and must stay within the width of the
    // surface.
    void next() { glViewport(x_++, 0, 1, 1); }
    void draw() { next(), glDrawArrays(GL_POINTS, 0, 1); }

    // The draws of all frames stay in the pbuffer.
    void print(const char* what) {
        const std::vector<Pixel> pixels = context.readPixels();
        // The first line carries an error left by any of the draws, as show() clears it. The
        // pixels come out in the order of the draws.
        for (int x = 0; x < x_; ++x) show(what, pixels[x]);
        x_ = 0;
    }

    HeadlessContext context{3};

private:
    int x_ = 0;
};

// Once in the middle of a frame, and once at the start of one, where the upload may be direct.
void updateBetweenDraws(const char* what, void (*update)(Pixel)) {
    // The first draw must stay white although its data is replaced right after it, and later ones
    // must show the latest update. The five pixels are thus white, red, red, red and green.
    Row row;
    row.draw();
    update(kRed);
    row.draw();
    for (int frame = 0; frame < 2; ++frame) {
        row.draw();
        row.context.swap();
    }
    update(kGreen);
    row.draw();
    row.print(what);
}

// Each update changes either the attribute's buffer or the texture and leaves the other white, so
// the product is the new colour whichever way it was set.
void updates() {
    updateBetweenDraws("sub-data",
                       [](Pixel color) { glBufferSubData(GL_ARRAY_BUFFER, 0, 4, &color); });
    updateBetweenDraws(
        "data", [](Pixel color) { glBufferData(GL_ARRAY_BUFFER, 4, &color, GL_DYNAMIC_DRAW); });
    updateBetweenDraws("new storage", [](Pixel color) {
        // The red update takes 4,000 bytes and the green one 400,000, so both a small and a large
        // upload replace the storage. The attribute refers to the buffer object, not to its
        // storage, and needs no new pointer.
        const std::vector<Pixel> colors(color == kRed ? 1000 : 100000, color);
        glBufferData(GL_ARRAY_BUFFER, 4 * colors.size(), colors.data(), GL_STATIC_DRAW);
    });
    updateBetweenDraws("map", [](Pixel color) {
        // Invalidating lets the driver hand out other memory than the draw before still reads. The
        // four bytes written are the whole buffer, so nothing undefined is left in it.
        const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        std::memcpy(glMapBufferRange(GL_ARRAY_BUFFER, 0, 4, access), &color, 4);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    });
    updateBetweenDraws("sub-image", [](Pixel color) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &color);
    });
    updateBetweenDraws("image", [](Pixel color) {
        const GLsizei size = color == kRed ? 2 : 8;
        const std::vector<Pixel> texels(size * size, color);
        // Only level 0 is given. With the default filter, which wants mipmaps, a texture of 2x2 or
        // 8x8 would be incomplete and would not sample as the colour.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     &texels[0]);
    });
    updateBetweenDraws("name made again", [](Pixel color) {
        // Deleting the bound texture binds 0 in its place. Binding the same name again makes a new
        // object with default state, which must get the new image while draws made before the
        // deletion keep the old one.
        const GLuint texture = integer(GL_TEXTURE_BINDING_2D);
        glDeleteTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &color);
    });
}

void readsOfQueuedWrites() {
    Row row;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, gen(glGenBuffers));
    // The buffer starts red and the pixel drawn is white, so the value mapped below tells whether
    // the read has reached the buffer before the application looks.
    glBufferData(GL_PIXEL_PACK_BUFFER, 4, &kRed, GL_STREAM_READ);
    row.draw();
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    show("packed",
         *static_cast<Pixel*>(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, 4, GL_MAP_READ_BIT)));
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    // While a pack buffer is bound, glReadPixels takes its pointer as an offset into it. print()
    // at the end reads into memory again.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

    std::vector<Pixel> colors = {kRed, kGreen};
    // With no array buffer bound, the attribute's pointer means the application's own memory. GL
    // reads that during the draw call, so `colors` may change as soon as the call returns.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colors.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gen(glGenBuffers));
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 1, "\0", GL_DYNAMIC_DRAW);
    // The first draw uses index 0 while colors[0] is still red. Then the index becomes 1 and
    // colors[0] white, so the second draw is green. With the earlier draw, the row prints white,
    // red, green.
    for (const GLubyte index : {1, 0}) {
        row.next();
        glDrawElements(GL_POINTS, 1, GL_UNSIGNED_BYTE, nullptr);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 1, &index);
        colors[0] = kWhite;
    }
    row.print("scanned");
}

void answers() {
    const HeadlessContext context(3);
    for (const GLenum name : {GL_STENCIL_VALUE_MASK, GL_STENCIL_BACK_WRITEMASK, GL_READ_BUFFER}) {
        show("initial", integer(name));
    }
    // The reference is beyond what 8 stencil bits hold, so the answer shows how the driver clamps
    // it. The call sets both faces, which is why the back mask is asked for below.
    glStencilFunc(GL_LESS, 1000, 0xF0);
    show("clamped reference", integer(GL_STENCIL_REF));
    show("mask", integer(GL_STENCIL_BACK_VALUE_MASK));
    show("dither", glIsEnabled(GL_DITHER));
    show("no capability", glIsEnabled(0x1234));
    glEnable(GL_BLEND);
    glDisablei(GL_BLEND, 1);
    // Two answers in one number: glEnable switches every draw buffer and glDisablei takes buffer 1
    // out again, so 0 for buffer 1 and 1 for buffer 2 print as 10.
    show("blend", glIsEnabledi(GL_BLEND, 1) | glIsEnabledi(GL_BLEND, 2) << 4);

    const GLuint framebuffer = gen(glGenFramebuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, gen(glGenRenderbuffers));
    // New storage for the renderbuffer changes the sample count of the framebuffer that it is
    // attached to, so the answer cannot come from framebuffer calls alone.
    for (const GLsizei samples : {0, 4}) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, 4, 4);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  integer(GL_RENDERBUFFER_BINDING));
        show("complete", glCheckFramebufferStatus(GL_FRAMEBUFFER));
        show("samples", integer(GL_SAMPLES));
    }
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The read buffer belongs to the framebuffer object: after binding the default one and coming
    // back, GL_NONE must still be there.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    show("read buffer", integer(GL_READ_BUFFER));

    // Binding points belong to a vertex array, and formats to an attribute.
    const GLuint buffer = gen(glGenBuffers);
    // Attribute 0 has size 1 in both arrays, but only the first array has a buffer at binding
    // point 3. The packed answers are therefore 11 and then 10.
    for (const bool binds_buffer : {true, false}) {
        glBindVertexArray(gen(glGenVertexArrays));
        if (binds_buffer) glBindVertexBuffer(3, buffer, 0, 16);
        for (const GLuint index : {0, 1}) {
            glVertexAttribBinding(index, 3);
            glVertexAttribFormat(index, index + 1, GL_FLOAT, GL_FALSE, 0);
        }
        GLint size = 0;
        GLint bound = 0;
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
        show("attribute", size << 4 | (bound == static_cast<GLint>(buffer)));
    }
}

// Pairs of faulty calls: recorded ones, ones that the engine makes on this thread alone, and one
// that it makes in both contexts. The driver answers the first error and drops the other.
void errorOrder() {
    const HeadlessContext context(3);
    const auto blend = [] { glBlendFunc(0xDEAD, 0xBEEF); };
    const auto clear = [] { glClear(0xFFFFFFFF); };
    const auto bindArray = [] { glBindVertexArray(4242); };
    const auto compile = [] { glCompileShader(777777); };
    const auto bindBuffer = [] { glBindBuffer(0xDEAD, 0); };
    const auto activeTexture = [] { glActiveTexture(GL_TEXTURE0 + 4000); };
    const auto askSync = [] {
        GLint status = 0;
        glGetSynciv(reinterpret_cast<GLsync>(0x1234), GL_SYNC_STATUS, 1, nullptr, &status);
    };
    // Where the two calls of a pair raise different errors, the code printed tells which one GL
    // saw first: a bad blend factor is 500 and a vertex array never generated is 502.
    const std::pair<void (*)(), void (*)()> pairs[] = {
        {blend, bindArray},  {blend, compile},       {bindArray, blend},     {compile, clear},
        {clear, blend},      {bindArray, compile},   {bindBuffer, compile},  {clear, bindBuffer},
        {bindBuffer, clear}, {clear, activeTexture}, {activeTexture, clear}, {askSync, blend},
    };
    for (const auto& [first, second] : pairs) {
        first();
        second();
        // Fetched in a statement of its own, because the order in which the arguments of printf
        // are evaluated is not fixed.
        const GLenum error = glGetError();
        std::printf("errors: %x then %x\n", error, glGetError());
    }
}

// Values that GL refuses leave the state as it was.
void refusedValues() {
    const HeadlessContext context(3);
    glEnable(GL_TEXTURE_2D);
    show("texture 2D", glIsEnabled(GL_TEXTURE_2D));
    glEnable(GL_RASTERIZER_DISCARD);
    glDisable(GL_RASTERIZER_DISCARD);
    show("rasterizer discard", glIsEnabled(GL_RASTERIZER_DISCARD));

    const GLuint linked = TAVI::test::buildProgram("void main() { gl_Position = vec4(0.0); }",
                                                   "void main() { gl_FragColor = vec4(1.0); }");
    const GLuint unlinked = glCreateProgram();
    // Using a program that was never linked, or a name that is none, is refused. The linked
    // program stays current and each round prints 1.
    for (const GLuint program : {linked, unlinked, 777U}) {
        glUseProgram(program);
        show("current program", integer(GL_CURRENT_PROGRAM) == static_cast<GLint>(linked));
    }
    // No shader is attached, so the link fails, and using the program is refused as before.
    glLinkProgram(unlinked);
    glUseProgram(unlinked);
    show("failed link", integer(GL_CURRENT_PROGRAM) == static_cast<GLint>(linked));

    glStencilFuncSeparate(GL_BACK, GL_LEQUAL, 1, 0xFF);
    glStencilFunc(0xDEAD, 2, 0x0F);
    show("stencil function", integer(GL_STENCIL_BACK_FUNC));
    glStencilOpSeparate(GL_FRONT, GL_ZERO, GL_INCR_WRAP, GL_INVERT);
    // One bad operation refuses the whole call, including its two valid ones, so the front face
    // keeps GL_INCR_WRAP.
    glStencilOp(GL_KEEP, 0xBEEF, GL_ZERO);
    show("stencil depth fail", integer(GL_STENCIL_PASS_DEPTH_FAIL));

    glReadBuffer(GL_COLOR_ATTACHMENT0);
    show("default read buffer", integer(GL_READ_BUFFER));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gen(glGenFramebuffers));
    // The state is not reset between modes, so a refused mode prints the one before it: GL_BACK
    // names no buffer of a framebuffer object and shows attachment 2 again.
    for (const GLenum mode : {GL_COLOR_ATTACHMENT0 + 2, GL_BACK, GL_COLOR_ATTACHMENT0 + 5,
                              GL_COLOR_ATTACHMENT0 + 31, GL_DEPTH_ATTACHMENT, GL_NONE}) {
        glReadBuffer(mode);
        show("read buffer", integer(GL_READ_BUFFER));
    }
}

// What the debug callback of the test below is given. It is freed right after each call.
struct Listener {
    static constexpr uint32_t kAlive = 0xA11FE;
    uint32_t alive = kAlive;
    // Taken where the object is made, so the callback can compare it with the thread that it runs
    // on.
    std::thread::id thread = std::this_thread::get_id();
};

void GL_APIENTRY listen(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei length,
                        const GLchar* message, const void* user) {
    const auto& listener = *static_cast<const Listener*>(user);
    std::printf("message %x %x %x: %.*s, alive %d, on this thread %d\n", source, type, severity,
                length, message, listener.alive == Listener::kAlive,
                listener.thread == std::this_thread::get_id());
}

// Calls with a fault, recorded, made on this thread alone and made in both contexts, and a message
// of the application's.
void faults() {
    glEnable(0xDEAD);
    glCompileShader(777777);
    glBindBuffer(0xDEAD, 0);
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 7,
                         GL_DEBUG_SEVERITY_NOTIFICATION, -1, "marker");
}

// What the log holds, and the messages of up to `asks` answers of at most `most` messages each.
void printLog(GLuint most, int asks) {
    // show() asks glGetError as well, so errors raised before the log is read come out on this
    // line.
    show("logged", integer(GL_DEBUG_LOGGED_MESSAGES));
    show("next length", integer(GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH));
    constexpr GLuint kMost = 4;
    GLenum types[kMost];
    GLsizei lengths[kMost];
    GLchar text[400];
    for (int ask = 0; ask < asks; ++ask) {
        // At most kMost messages are asked for, since `types` and `lengths` hold no more. `text`
        // is shared by all messages of one answer.
        const GLuint count = glGetDebugMessageLog(std::min(most, kMost), sizeof text, nullptr,
                                                  types, nullptr, nullptr, lengths, text);
        // The messages lie one after another, each with its terminator, which its length counts:
        // after "marker", of length 7, the next begins at 7.
        for (GLuint message = 0, start = 0; message < count; start += lengths[message++]) {
            std::printf("logged %x: %s\n", types[message], text + start);
        }
    }
    show("left", integer(GL_DEBUG_LOGGED_MESSAGES));
}

// With synchronous output a callback runs before the call returns, and then its data may go.
void debugOutput() {
    const HeadlessContext context(3);
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    for (int round = 0; round < 3; ++round) {
        auto* listener = new Listener;
        glDebugMessageCallback(listen, listener);
        glEnable(0xDEAD);
        // Cleared before the memory goes, so a callback that came late would most likely print
        // that its data is not alive.
        listener->alive = 0;
        delete listener;
    }
    const Listener lasting;
    glDebugMessageCallback(listen, &lasting);
    faults();
    void* callback = nullptr;
    glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
    show("callback", callback == reinterpret_cast<void*>(listen));
    glDebugMessageCallback(nullptr, nullptr);
    faults();
    // Takes at most two messages, so the count printed last shows whether the others stay in the
    // log for a later answer.
    printLog(2, 1);
    glDebugMessageCallback(listen, &lasting);
    glDisable(GL_DEBUG_OUTPUT);
    // With output off the callback must stay silent, but the calls still raise their GL errors,
    // which the next line reads.
    faults();
    show("after", glGetError());
}

// Asynchronous output without a callback: the log holds the messages of every call so far, of both
// threads, in call order and as many as the driver keeps.
void asynchronousLog() {
    const HeadlessContext context(3);
    glEnable(GL_DEBUG_OUTPUT);
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "group");
    faults();
    // The filter belongs to the debug group and goes when the group is popped. Of the second round
    // of faults only the application's marker passes it, and the third is logged in full again.
    glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    faults();
    glPopDebugGroup();
    faults();
    printLog(4, 10);
    glDisable(GL_DEBUG_OUTPUT);
    show("after", glGetError());
}

// What the messages of one thread met: data that had been freed, or another thread.
struct Tally {
    int messages = 0;
    int after_free = 0;
    int elsewhere = 0;
};

// Needs no lock: each context counts into the tally of its own thread, and the tallies are read
// after the join. The tally is held by pointer because it has to outlive the pair, which is
// deleted every round.
void GL_APIENTRY count(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void* user) {
    const auto& [listener, tally] = *static_cast<const std::pair<Listener, Tally*>*>(user);
    ++tally->messages;
    tally->after_free += listener.alive != Listener::kAlive;
    tally->elsewhere += listener.thread != std::this_thread::get_id();
}

// Contexts of one share group, each with its own callback, on threads of their own at once.
void debugOutputOnTwoThreads() {
    const HeadlessContext first(3);
    HeadlessContext::release();
    Tally tallies[2];
    const auto run = [&](int which) {
        const HeadlessContext own(3, first.context());
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        for (int round = 0; round < 100; ++round) {
            auto* user = new std::pair<Listener, Tally*>({}, &tallies[which]);
            glDebugMessageCallback(count, user);
            // Mesa names an enumerant that it does not know in a buffer of its own, which two
            // threads would share.
            glEnable(GL_TEXTURE_2D);
            glBindBuffer(GL_TEXTURE_2D, 0);
            glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, round,
                                 GL_DEBUG_SEVERITY_NOTIFICATION, -1, "marker");
            user->first.alive = 0;
            delete user;
        }
        // The last `user` is already deleted, so the context must not keep a pointer to it.
        glDebugMessageCallback(nullptr, nullptr);
        glDisable(GL_DEBUG_OUTPUT);
        glGetError();
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    for (const Tally& tally : tallies) {
        std::printf("thread's messages: %d, after free %d, elsewhere %d\n", tally.messages,
                    tally.after_free, tally.elsewhere);
    }
}

// eglGetError tells how the thread's latest EGL call went and resets it, so `value` has to come
// from the call in question. Success prints as 3000.
void showEglError(const char* what, long value) {
    std::printf("%s: %lx, EGL error %x\n", what, value, eglGetError());
}

// Each answer follows a failure of an EGL call that runs on the calling thread.
void eglErrors() {
    const HeadlessContext context(3);
    const EGLDisplay display = eglGetCurrentDisplay();
    const auto failOnThisThread = [&] {
        const EGLint attribs[] = {EGL_WIDTH, -5, EGL_NONE};
        showEglError("bad pbuffer", eglCreatePbufferSurface(display, nullptr, attribs) != nullptr);
    };
    EGLint value = 0;
    failOnThisThread();
    showEglError("query", eglQueryContext(display, context.context(), EGL_CONFIG_ID, &value));
    failOnThisThread();
    showEglError("bad query", eglQueryContext(display, context.context(), EGL_WIDTH, &value));
    showEglError("bad surface", eglQuerySurface(display, nullptr, EGL_WIDTH, &value));
    failOnThisThread();
    showEglError("current context", eglGetCurrentContext() == context.context());
    failOnThisThread();
    showEglError("current surface", eglGetCurrentSurface(EGL_READ) == context.surface());
    showEglError("neither draw nor read", eglGetCurrentSurface(EGL_WIDTH) != nullptr);
}

void queryLoop() {
    Row row;
    const GLuint query = gen(glGenQueries);
    // The same query is used twice. The second time nothing is drawn, so it must answer 0 and not
    // the result of the first.
    for (const bool draws : {true, false}) {
        glBeginQuery(GL_ANY_SAMPLES_PASSED, query);
        if (draws) row.draw();
        glEndQuery(GL_ANY_SAMPLES_PASSED);
        GLuint value = GL_FALSE;
        while (!value) glGetQueryObjectuiv(query, GL_QUERY_RESULT_AVAILABLE, &value);
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &value);
        show("samples passed", value);
    }
}

void fixedFunction() {
    const HeadlessContext context(1);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glActiveTexture(GL_TEXTURE0);
    // The texture switch belongs to the active unit, and it was set on unit 1; the vertex array
    // switch is shared by all units. On unit 0 the packed answer is therefore 1.
    show("enabled", glIsEnabled(GL_TEXTURE_2D) << 4 | glIsEnabled(GL_VERTEX_ARRAY));
    show("no program here", integer(GL_CURRENT_PROGRAM));
    show("no back stencil here", integer(GL_STENCIL_BACK_FUNC));
}

[[noreturn]] void moveBetweenThreadsAndExitWithWorkQueued() {
    Row row;
    row.draw();
    // A context can be current on one thread at a time, so each side releases it before the other
    // takes it. The join keeps their calls in order: white here, then red on the other thread.
    HeadlessContext::release();
    std::thread([&] {
        row.context.makeCurrent();
        glBufferSubData(GL_ARRAY_BUFFER, 0, 4, &kRed);
        row.draw();
        HeadlessContext::release();
    }).join();
    row.context.makeCurrent();
    row.print("moved");
    for (int draw = 0; draw < 1000; ++draw) glDrawArrays(GL_POINTS, 0, 1);
    // std::exit does not destroy the locals of this function, so `row` and its context still exist
    // while the process shuts down with the draws pending.
    std::exit(0);
}

}  // namespace

int main() {
    updates();
    readsOfQueuedWrites();
    answers();
    errorOrder();
    refusedValues();
    debugOutput();
    asynchronousLog();
    debugOutputOnTwoThreads();
    eglErrors();
    queryLoop();
    fixedFunction();
    moveBetweenThreadsAndExitWithWorkQueued();
}
