// Every entry point through the engine, on the thread and at the time that its shape names.

#include "tests/support/sweep.h"

#include <map>
#include <numeric>
#include <optional>

#include "core/hook_table.h"
#include "tests/plugins/glt20/engine.h"

namespace glt20_test {
namespace {

using test::SweepCase;

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::ranges::count(words, word) != 0;
}

std::string_view coreName(std::string_view name) {
    return rowOf(name).shape == "Alias" ? rowOf(name).of : name;
}

// Under GLES 1.x a core function that the driver lacks is served by its alias.
std::string driverName(const SweepCase& call) {
    const std::string_view core = coreName(call.entry.name);
    if (call.entry.list == TAVI::List::egl || call.gl_table == TAVI::kGles2Table) {
        return std::string(core);
    }
    std::string found;
    for (const test::EntryPoint& entry : test::entryPoints()) {
        const bool serves = entry.in_gles1 && coreName(entry.name) == core;
        if (serves && (found.empty() || entry.name == core)) found = entry.name;
    }
    return found;
}

bool copiesArray(std::string_view name) {
    const std::string_view shape = rowOf(name).shape;
    return shape == "Copied" || shape == "CopiedUniform" ||
           (shape == "TexParameter" && name.ends_with('v'));
}

// The values of 4 bytes that one element of such an array holds, from the GL's own definitions; for
// glProgramUniform* and the EXT forms see their core function.
const std::map<std::string_view, size_t> kValuesPerElement = {
    {"glTexParameterfv", 4},
    {"glTexParameteriv", 4},
    {"glTexParameterIiv", 4},
    {"glTexParameterIuiv", 4},
    {"glSamplerParameterfv", 4},
    {"glSamplerParameteriv", 4},
    {"glSamplerParameterIiv", 4},
    {"glSamplerParameterIuiv", 4},
    {"glClearBufferfv", 4},
    {"glClearBufferiv", 4},
    {"glClearBufferuiv", 4},
    {"glDrawBuffers", 1},
    {"glInvalidateFramebuffer", 1},
    {"glDiscardFramebuffer", 1},
    {"glVertexAttrib1fv", 1},
    {"glVertexAttrib2fv", 2},
    {"glVertexAttrib3fv", 3},
    {"glVertexAttrib4fv", 4},
    {"glVertexAttribI4iv", 4},
    {"glVertexAttribI4uiv", 4},
    {"glUniform1fv", 1},
    {"glUniform1iv", 1},
    {"glUniform1uiv", 1},
    {"glUniform2fv", 2},
    {"glUniform2iv", 2},
    {"glUniform2uiv", 2},
    {"glUniform3fv", 3},
    {"glUniform3iv", 3},
    {"glUniform3uiv", 3},
    {"glUniform4fv", 4},
    {"glUniform4iv", 4},
    {"glUniform4uiv", 4},
    {"glUniformMatrix2fv", 4},
    {"glUniformMatrix2x3fv", 6},
    {"glUniformMatrix3x2fv", 6},
    {"glUniformMatrix2x4fv", 8},
    {"glUniformMatrix4x2fv", 8},
    {"glUniformMatrix3fv", 9},
    {"glUniformMatrix3x4fv", 12},
    {"glUniformMatrix4x3fv", 12},
    {"glUniformMatrix4fv", 16},
};

size_t valuesPerElement(std::string_view name) {
    std::string core(name.starts_with("glProgram") ? "gl" + std::string(name.substr(9)) : name);
    if (core.ends_with("EXT")) core.resize(core.size() - 3);
    const auto found = kValuesPerElement.find(core);
    if (found != kValuesPerElement.end()) return found->second;
    ADD_FAILURE() << "say how many values an element of " << name << " holds";
    return 1;
}

// The number of bytes that such a call hands over, once it has been made valid.
size_t makeArrayCall(SweepCase& call) {
    const std::string_view name = call.entry.name;
    const size_t array = call.args.size() - 1;
    if (name.find("Parameter") != name.npos) call.args[1] = GL_TEXTURE_BORDER_COLOR;
    if (name.starts_with("glClearBuffer")) call.args[0] = GL_COLOR;

    size_t values = valuesPerElement(name);
    for (size_t position = 0; position < array; ++position) {
        if (call.entry.declaredParam(position).starts_with("GLsizei"))
            values *= call.args[position];
    }
    return call.copied[array] = 4 * values;
}

// Read from the prototype, which the build holds against the Khronos headers, rather than from the
// engine's table: whether the caller reads an answer, a result or memory that a pointer leads to,
// as soon as the call returns.
bool answersTheCaller(const test::EntryPoint& entry) {
    if (entry.signature.result.kind != test::ValueType::Kind::none) return true;
    for (size_t position = 0; position < entry.signature.params.size(); ++position) {
        const std::string_view param = entry.declaredParam(position);
        if (param.find('*') != param.npos && !param.starts_with("const ")) return true;
    }
    return false;
}

struct Expected {
    std::string threads;  // as threadsOf() gives them
    bool waits = false;   // the driver has had it by the time that the call returns
};

// For the sweep's arguments, with which no object is bound and no enumerant is known. Nothing for a
// call that needs a test of its own.
std::optional<Expected> expectedOf(SweepCase& call) {
    const std::string_view name = coreName(call.entry.name);
    const std::string_view shape = rowOf(name).shape;
    if (copiesArray(name)) makeArrayCall(call);
    if (shape == "DoEanbleDisable") call.args[0] = GL_BLEND;
    if (name == "glActiveTexture") call.args[0] = GL_TEXTURE1;
    if (name == "glPixelStorei") call.args = {GL_UNPACK_ALIGNMENT, 4};
    if (name == "glBindFramebuffer") call.args[1] = 0;
    if (isOneOf(name, {"glBindSampler", "glBindVertexArray", "glBindTransformFeedback",
                       "glBeginQuery"})) {
        call.args.back() = 0;
        if (name == "glBindSampler") call.args.front() = 0;  // a unit within the limit
        return Expected{"b"};
    }
    for (size_t position = 0; position < call.args.size(); ++position) {
        const std::string_view renames = rowOf(name).renames;
        const std::string_view param = call.entry.declaredParam(position);
        if (renames.ends_with(param.substr(param.rfind(' ')))) call.args[position] = 0;
    }
    if (shape == "GenDrawArraysCommand") return Expected{"b", call.gl_table == TAVI::kGles1Table};
    // With no texture bound the back end uploads, and a compressed image tells its own size.
    if (name.starts_with("glCompressedTex")) {
        const size_t data = call.args.size() - 1;
        call.args[data - 1] = 16;
        call.copied[data] = 16;
        return Expected{"b"};
    }

    if (isOneOf(shape, {"Queued", "QueuedUniform", "QueuedWithAddress", "Copied", "CopiedUniform",
                        "TexParameter", "DoEanbleDisable"}) ||
        name == "glCopyBufferSubData") {
        return Expected{"b"};
    }
    if (shape == "EglAsync" || name == "eglDestroyContext" || name == "eglSwapBuffers") {
        call.result = EGL_TRUE;
        return name == "eglSwapBuffers" ? std::nullopt : std::optional(Expected{"b"});
    }
    if (shape == "QueuedAndDirect" || shape == "CheckedInBoth" ||
        isOneOf(name, {"glActiveTexture", "glBindBuffer", "glBindBufferBase", "glBindBufferRange",
                       "glBindTexture"})) {
        return Expected{"ab"};
    }
    if (shape == "Doubled" || isOneOf(name, {"eglBindAPI", "glDebugMessageCallback"})) {
        return Expected{"ab", true};
    }
    if (isOneOf(shape, {"Direct", "Drained", "EglSyncDirect", "EglSyncClientWait", "GlSyncDirect",
                        "GeneralEglSyncAsync"}) ||
        isOneOf(name, {"eglTerminate", "eglCreateContext", "eglDupNativeFenceFDANDROID",
                       "glClientWaitSync", "glCreateProgram", "glDeleteSync", "glWaitSync"})) {
        return Expected{"a", true};
    }
    // Whether the call is recorded depends on whether GL takes its arguments.
    if (isOneOf(shape, {"GenNames", "DeleteNames", "IsName", "Checked", "CheckedWithAddress",
                        "CheckedCopied"}) ||
        isOneOf(name, {"eglGetCurrentContext", "eglGetCurrentDisplay", "eglGetCurrentSurface",
                       "eglGetError", "eglGetProcAddress", "eglMakeCurrent", "eglReleaseThread",
                       "eglSetDamageRegionKHR", "eglSwapBuffersWithDamageKHR", "glFlush",
                       "glGetDebugMessageLog", "glGetError", "glIsSync"})) {
        return std::nullopt;
    }
    return Expected{"b", true};
}

void expectDriverCalls(SweepCase& call, size_t count) {
    call.driver_name = driverName(call);
    call.driver_calls = count;
    if (call.entry.list == TAVI::List::gl) {
        call.result = call.driver_name.empty() ? 0 : call.driver_result;
    }
}

TEST(Glt20Sweep, WithABackEnd) {
    test::Layer layer(engineSetup());
    Expected expected;
    std::string name;
    bool answers = false;
    const test::SweepRules rules = {
        .prepare =
            [&](SweepCase& call) {
                const std::optional<Expected> known = expectedOf(call);
                call.skipped = !known;
                expected = known.value_or(Expected());
                expectDriverCalls(call, expected.threads.size());
                name = call.driver_name;
                // The engine answers these itself and does them later, as its document says.
                answers = answersTheCaller(call.entry) &&
                          !isOneOf(call.entry.name,
                                   {"eglDestroyContext", "eglDestroyImage", "eglDestroyImageKHR"});
            },
        .settle =
            [&] {
                if (name.empty()) return void(layer.eglWaitGL());
                const bool had_it = threadsOf(name) == expected.threads;
                EXPECT_EQ(had_it, expected.waits);
                EXPECT_TRUE(had_it || !answers) << "answered before the driver had it";
                name == "glFinish" ? void(layer.eglWaitGL()) : layer.glFinish();
                EXPECT_EQ(threadsOf(name), expected.threads);
            },
    };
    for (const int table : {TAVI::kGles1Table, TAVI::kGles2Table}) {
        layer.useNewContext(table == TAVI::kGles1Table ? 1 : 3);
        test::sweepGl(layer, table, rules);
    }
    test::sweepEgl(layer, rules);
}

TEST(Glt20Sweep, WithoutABackEndEveryCallGoesStraightToTheDriver) {
    test::Layer layer(engineSetup());
    const test::SweepRules rules = {
        .prepare =
            [](SweepCase& call) {
                const std::string_view name = call.entry.name;
                call.skipped = name.starts_with("eglGetCurrent") ||
                               isOneOf(name, {"eglGetProcAddress", "eglSetDamageRegionKHR"});
                expectDriverCalls(call, 1);
                if (name == "eglSwapBuffersWithDamageKHR") call.driver_name = "eglSwapBuffers";
                if (name == "eglMakeCurrent") call.result = EGL_TRUE;
            },
        .check = [](const SweepCase&, const fake::Call& call) { EXPECT_FALSE(onBackend(call)); },
    };
    test::sweepGl(layer, TAVI::kGles2Table, rules);
    test::sweepEgl(layer, rules);
}

// Small arrays travel behind their record and large ones in frame memory.
TEST(Glt20Sweep, QueuedArraysAreDeliveredAsTheyWereAtTheCall) {
    Engine gl;
    size_t position = 0;
    for (const test::EntryPoint& entry : test::entryPoints()) {
        void* function = gl[position++];
        if (!copiesArray(entry.name)) continue;
        for (const test::Bits count : {1, 250}) {
            SCOPED_TRACE(entry.name + (" x" + std::to_string(count)));
            SweepCase call = {entry, TAVI::kGles2Table, {}, 0};
            for (size_t i = 0; i < entry.signature.params.size(); ++i) {
                call.args.push_back(entry.declaredParam(i).starts_with("GLsizei") ? count : 0);
            }
            // Of the exact size, so that the sanitizer sees a copy of too much.
            std::vector<uint8_t> array(makeArrayCall(call));
            std::iota(array.begin(), array.end(), 1);
            const std::vector<uint8_t> original = array;
            call.args.back() = test::toBits(array.data());
            fake::capture(entry.name, call.args.size() - 1, array.size());
            {
                const fake::Stall stall;
                entry.signature.invoke(function, call.args.data());
                std::ranges::fill(array, 0);
            }
            gl.glFinish();
            EXPECT_EQ(fake::lastCall(entry.name).pointee<uint8_t>(call.args.size() - 1), original);
        }
    }
}

TEST(Glt20Sweep, ArraysOfUnknownOrHostileLengthAreNotRead) {
    const Engine gl;
    const auto one = std::make_unique<GLint>(GL_NEAREST);
    const auto* enums = reinterpret_cast<const GLenum*>(one.get());
    gl.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, one.get());
    gl.glTexParameteriv(GL_TEXTURE_2D, 0x1234, one.get());
    gl.glUniform4iv(0, INT32_MAX, one.get());
    gl.glUniform4iv(0, 1 << 28, one.get());  // 0 in 32 bits
    gl.glUniform4iv(0, -1, one.get());
    gl.glDrawBuffers(100000, enums);
    EXPECT_THAT(argumentsOf<GLint*>("glTexParameteriv", 2),
                ElementsAre(testing::Ne(one.get()), one.get()));
    EXPECT_THAT(argumentsOf<GLint*>("glUniform4iv", 2),
                ElementsAre(one.get(), one.get(), one.get()));
    EXPECT_THAT(argumentsOf<GLenum*>("glDrawBuffers", 1), ElementsAre(enums));
}

}  // namespace
}  // namespace glt20_test
