// Every entry point in both modes, held against its class in the plugin's table.

#include "tests/support/sweep.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "core/hook_table.h"
#include "tests/plugins/glt/fixture.h"

namespace test {
namespace {

// Calls the entry points with generated arguments and compares what the fake driver received with
// what the plugin's table promises. `wayOf` turns a table class into one of three ways: `deferred`
// is queued and run later by the worker, `waited` is run by the worker before the call returns,
// `here` is run on the calling thread. A sweep takes hooks: `prepare` adjusts the arguments and
// expectations before a call, `settle` lets the queue run after it, and `check` looks at the
// driver's record. The hooks of a test share local variables by reference, so the values that
// `prepare` leaves hold for one entry point.
enum class Way { deferred, waited, here };

std::map<std::string, std::string> readClasses() {
    std::map<std::string, std::string> classes;
    std::ifstream table(GLT_TABLE);
    for (std::string line, name, bar; std::getline(table, line);) {
        // The second word is a separator and is dropped. A line `foo | draw x` stores "draw" for
        // `foo` and ignores the rest; a line with fewer than two words is skipped.
        if (std::istringstream cells(line); cells >> name >> bar) cells >> classes[name];
    }
    return classes;
}

const std::string& classOf(const SweepCase& call) {
    // The table is read once. `at` throws for a name that has no row, so an entry point missing
    // from the table cannot slip through with a default.
    static const std::map<std::string, std::string> classes = readClasses();
    return classes.at(call.entry.name);
}

// The order of the tests matters: the rules for single names override what the class would say,
// and the last line takes a class it does not list as deferred.
Way wayOf(const SweepCase& call) {
    const std::string_view name = call.entry.name;
    const std::string& kind = classOf(call);
    if (kind == "callingThread" || kind == "programQuery" || kind == "none") return Way::here;
    if (name == "eglCreateContext" || name == "eglGetProcAddress") return Way::here;
    if (name == "glEnable" || name == "glDisable") return Way::deferred;
    if (name == "glGenBuffers" || name == "glGenTextures") return Way::here;
    // Handles that are no proxies of the plugin's fences.
    if (name.starts_with("glClientWaitSync") || name.starts_with("glGetSynciv")) return Way::here;
    if (name.starts_with("glWaitSync") || name.starts_with("glDeleteSync")) return Way::deferred;
    // Draw calls of GLES 1 are waited for, while those of the other table are deferred.
    if (kind == "draw" && call.gl_table == TAVI::kGles1Table) return Way::waited;
    if (name == "glBufferData" || name.starts_with("glVertexAttrib")) return Way::deferred;
    return kind == "waited" || kind == "special" || kind == "own" ? Way::waited : Way::deferred;
}

std::optional<size_t> positionOf(const SweepCase& call, std::string_view param) {
    for (size_t position = 0; position < call.args.size(); ++position) {
        const std::string_view declared = call.entry.declaredParam(position);
        // Takes the word after the last space: "const void* data" gives "data". Without a space
        // `rfind` answers npos, which wraps to 0 when 1 is added, and the whole text is compared.
        if (declared.substr(declared.rfind(' ') + 1) == param) return position;
    }
    return std::nullopt;
}

// Gives a call that takes memory valid arguments. Answers its pointer's name and the bytes read.
std::pair<const char*, size_t> arrangeMemory(SweepCase& call) {
    const std::string_view name = call.entry.name;
    // Answers the value even if the call has no such parameter, so that a size can be set and used
    // in one expression.
    const auto set = [&](std::string_view param, Bits value) {
        if (const auto position = positionOf(call, param)) call.args[*position] = value;
        return value;
    };
    if (name.starts_with("glDraw")) set("mode", GL_LINES);
    if (name.starts_with("glTexImage") || name.starts_with("glTexSubImage")) {
        set("format", GL_RGB), set("type", GL_UNSIGNED_BYTE);
        set("width", 3), set("height", 2), set("depth", 2);
        // A row of three RGB pixels is 9 bytes, padded to 12 by the default unpack alignment of 4,
        // but the last row is read without padding. Two rows make 12 + 9 = 21 bytes; two images of
        // two rows make 3 * 12 + 9 = 45.
        return {"pixels", name.find("3D") != name.npos ? 12 * 3 + 9 : 12 + 9};
    }
    if (name.starts_with("glCompressedTex")) return {"data", set("imageSize", 24)};
    if (name == "glBufferData" || name == "glBufferSubData") return {"data", set("size", 9000)};
    if (name.starts_with("glDraw") && positionOf(call, "indices")) {
        set("type", GL_UNSIGNED_SHORT);
        // Five indices of two bytes each are 10 bytes.
        return {"indices", 2 * set("count", 5)};
    }
    if (name.starts_with("glUniform") && positionOf(call, "count")) {
        // The first digit in the name is the number of components, or the side of a matrix, which
        // `transpose` gives away. With a count of 3, glUniform4fv reads 4 * 4 * 3 = 48 bytes and
        // glUniformMatrix3fv 4 * 3 * 3 * 3 = 108.
        const size_t side = name[name.find_first_of("1234")] - '0';
        return {"value", 4 * side * (positionOf(call, "transpose") ? side : 1) * set("count", 3)};
    }
    // The size depends on the buffer: a colour is four floats, which is 16 bytes, where depth
    // would be a single one.
    if (name == "glClearBufferfv") return set("buffer", GL_COLOR), std::pair("value", 16);
    if (name == "glDeleteBuffers") return {"buffers", 4 * set("n", 3)};
    if (name == "glDeleteTextures") return {"textures", 4 * set("n", 3)};
    if (name == "glDeleteFramebuffers") return {"framebuffers", 4 * set("n", 3)};
    if (name == "glDrawBuffers") return {"bufs", 4 * set("n", 3)};
    // A rectangle is four EGLints, 16 bytes.
    if (name == "eglSetDamageRegionKHR") return {"rects", 16 * set("n_rects", 3)};
    if (positionOf(call, "attachments")) return {"attachments", 4 * set("numAttachments", 3)};
    // A null name tells the caller that there is no memory to guard.
    return {nullptr, 0};
}

// What is the same in both modes.
void expectOverrides(SweepCase& call) {
    // The layer answers these itself. An empty driver name says that no driver call is expected.
    static const std::map<std::string_view, Bits> answers = {
        {"glGetError", GL_NO_ERROR},
        {"eglGetError", EGL_SUCCESS},
        {"glCheckFramebufferStatus", GL_FRAMEBUFFER_COMPLETE},
        {"glCheckFramebufferStatusOES", GL_FRAMEBUFFER_COMPLETE},
        {"glFlush", 0}};
    // These extension forms reach the driver under their core names when called through the GLES 2
    // table.
    static const std::set<std::string_view> core_forms = {
        "glMapBufferRangeEXT", "glUnmapBufferOES",          "glTexImage3DOES",
        "glTexSubImage3DOES",  "glCompressedTexImage3DOES", "glCompressedTexSubImage3DOES"};
    static const std::set<std::string_view> tested_apart = {
        "eglCreateContext", "eglDestroyContext", "eglMakeCurrent",   "eglReleaseThread",
        "eglSwapBuffers",   "eglBindAPI",        "eglCreateSyncKHR", "eglSwapBuffersWithDamageKHR",
        "eglGetProcAddress"};

    const std::string_view name = call.entry.name;
    // This assigns, so a caller that wants to skip more must call this first and then add with
    // `|=`.
    call.skipped = tested_apart.contains(name);
    if (answers.contains(name)) {
        call.driver_name.clear();
        call.result = answers.at(name);
    }
    if (core_forms.contains(name) && call.gl_table == TAVI::kGles2Table) {
        // Both suffixes, EXT and OES, have three letters: glUnmapBufferOES becomes glUnmapBuffer.
        call.driver_name = name.substr(0, name.size() - 3);
    }
}

class Sweep : public testing::TestWithParam<bool> {
protected:
    // The parameter is fixed when the layer is set up, so each test runs on a fresh layer for
    // either value.
    Glt gl{{.borrowed_word = GetParam()}};
};

TEST_P(Sweep, DirectModeCallsTheDriverAtOnceWithTheCallersArguments) {
    sweep(gl, {.prepare = expectOverrides, .check = [](const SweepCase&, const fake::Call& call) {
                   EXPECT_EQ(call.thread, gettid());
               }});
}

// A deferred call is made while the worker is blocked, and its memory, which ends at a guard page,
// is overwritten before the worker goes on. Any other must have reached the driver when it returns.
TEST_P(Sweep, ThreadedModeRunsEachCallWhereItsClassSays) {
    // Empty when `settle` runs if the call was made without blocking the worker.
    std::optional<fake::Stall> stall;
    std::optional<GuardedMemory> memory;
    std::string driver_name;
    EGLContext context = EGL_NO_CONTEXT;

    SweepRules rules;
    rules.prepare = [&](SweepCase& call) {
        expectOverrides(call);
        const std::string_view name = call.entry.name;
        // `arrangeMemory` has no size for the pointer of these vector forms.
        call.skipped |= name.starts_with("glVertexAttrib") && name.ends_with("v");
        driver_name = call.driver_name;
        // Dropped before the early return, or `settle` would poison the memory of an earlier call.
        memory.reset();
        // A waited call would hang with the worker blocked, as the stall is lifted in `settle`,
        // after the call has returned.
        if (call.skipped || wayOf(call) == Way::waited) return;
        // A program query waits for the program calls of the sweep that are still queued.
        if (classOf(call) == "programQuery") gl.glIsProgram(0);

        if (const auto [pointer, size] = arrangeMemory(call); pointer) {
            const size_t position = positionOf(call, pointer).value();
            call.args[position] = toBits(memory.emplace(size).data());
            // The size given here is the number of bytes that the driver must find, although the
            // caller's memory has changed by then.
            call.copied[position] = size;
        }
        // The worker is blocked, so this answer has to come from the layer.
        if (name == "eglSetDamageRegionKHR") call.result = EGL_TRUE;
        // If the entry point under test is the usual blocker, the stall would catch the tested
        // call itself, so a clear blocks the worker instead.
        const bool other_blocker = name == Glt::kBlocker;
        stall.emplace(other_blocker ? "glClear" : Glt::kBlocker);
        other_blocker ? gl.glClear(0) : gl.block();
    };
    rules.settle = [&] {
        // Without a stall the call was a waited one, and the driver must have it already, exactly
        // once.
        if (!stall && !driver_name.empty()) {
            EXPECT_EQ(fake::calls(driver_name).size(), 1);
        }
        // The order is the point of the test: the memory is spoilt while the worker is still
        // blocked, so a layer that kept the caller's pointer would hand over spoilt bytes. It is
        // filled again only once the queue has run.
        if (memory) memory->poison();
        stall.reset();
        driver_name.starts_with("egl") ? void(gl.glIsEnabled(0)) : gl.drain();
        if (memory) memory->fill();
    };
    rules.check = [&](const SweepCase& expected, const fake::Call& call) {
        const bool here = wayOf(expected) == Way::here;
        // Deferred and waited calls both run on the worker with the application's context. A call
        // made here has another context, but it must have one.
        EXPECT_EQ(call.thread_name == kWorker, !here);
        EXPECT_EQ(call.context == context, !here);
        EXPECT_NE(call.context, EGL_NO_CONTEXT);
    };

    // `check` reads `context` by reference, so it has to be set before each sweep. The new context
    // below keeps the thread in threaded mode, which the expectations for the second table rely
    // on.
    context = gl.useThreadedContext(1);
    sweepGl(gl, TAVI::kGles1Table, rules);
    context = gl.useNewContext(3);
    sweepGl(gl, TAVI::kGles2Table, rules);
    sweepEgl(gl, rules);
}

// Under GLES the only objects that a pointer names are syncs. In both modes, each call that takes a
// sync gives the driver the driver's own for a proxy.
TEST_P(Sweep, EveryCallThatTakesASyncGivesTheDriverItsOwn) {
    std::optional<size_t> sync_at;
    Bits made = 0;
    SweepRules rules;
    rules.prepare = [&](SweepCase& call) {
        expectOverrides(call);
        const std::string_view name = call.entry.name;
        sync_at.reset();
        bool egl = false;
        for (size_t position = 0; position < call.args.size(); ++position) {
            const std::string_view declared = call.entry.declaredParam(position);
            // The space ends the type name, so "EGLSync " does not match a parameter of type
            // EGLSyncKHR. A plain `const void* ptr` counts too, since a sync is the object it
            // names under GLES.
            egl = declared.starts_with("EGLSyncKHR ") || declared.starts_with("EGLSync ");
            if (egl || declared.starts_with("GLsync ") || declared == "const void* ptr") {
                sync_at = position;
                break;
            }
        }
        call.skipped |= !sync_at;
        if (call.skipped) return;
        if (egl) {
            call.args[0] = toBits(gl.display);
            const EGLSyncKHR proxy = gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
            // In threaded mode the fence is created by the worker. Without the drain the last
            // record could belong to an earlier sync, and `made` would be the wrong handle.
            gl.drain();
            made = fake::lastCall("eglCreateSyncKHR").result;
            call.args[*sync_at] = toBits(proxy);
        } else {
            const GLsync proxy = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            gl.drain();
            made = fake::lastCall("glFenceSync").result;
            call.args[*sync_at] = toBits(proxy);
        }
        // Tells the sweep that the driver gets something other than the argument passed at this
        // position; `check` compares it with `made`.
        call.translated.insert(*sync_at);
        // The layer knows its own proxies and answers this without the driver.
        if (name.starts_with("glIsSync")) {
            call.driver_name.clear();
            call.result = GL_TRUE;
        }
        // A proxy ends as the KHR sync that the driver made.
        if (name == "eglDestroySync") call.driver_name = "eglDestroySyncKHR";
        if (name.starts_with("eglDestroySync") || name == "eglSignalSyncKHR" ||
            name == "eglWaitSyncKHR") {
            call.result = EGL_TRUE;
        }
    };
    // In threaded mode the call may still be queued, and `check` needs its record.
    rules.settle = [&] { gl.drain(); };
    rules.check = [&](const SweepCase&, const fake::Call& call) {
        EXPECT_EQ(call.args.at(*sync_at), made);
    };
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        threaded ? gl.useThreadedContext() : gl.useNewContext(3);
        sweepGl(gl, TAVI::kGles2Table, rules);
        sweepEgl(gl, rules);

        // What the layer hands out by name only. The program calls it as it is, so a borrowed
        // word would reach the driver as the host's.
        if (GetParam()) continue;
        const auto label =
            reinterpret_cast<PFNEGLLABELOBJECTKHRPROC>(gl.eglGetProcAddress("eglLabelObjectKHR"));
        ASSERT_TRUE(label);
        const EGLSyncKHR proxy = gl.eglCreateSyncKHR(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
        EXPECT_EQ(label(gl.display, EGL_OBJECT_SYNC_KHR, proxy, &made), EGL_SUCCESS);
        gl.drain();
        // Argument 2 is the labelled object, which must be the driver's sync and not the proxy
        // handed to the program.
        EXPECT_EQ(fake::lastCall("eglLabelObjectKHR").args.at(2),
                  fake::lastCall("eglCreateSyncKHR").result);
    }
}

// `Bool` gives false and true, so each test of the suite runs once as OwnWord and once as
// BorrowedWord.
INSTANTIATE_TEST_SUITE_P(Glt, Sweep, testing::Bool(), [](const auto& parameter) {
    return parameter.param ? "BorrowedWord" : "OwnWord";
});

}  // namespace
}  // namespace test
