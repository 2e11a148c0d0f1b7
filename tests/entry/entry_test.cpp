#include <gmock/gmock.h>

#include <thread>

#include "chain/name_hash.h"
#include "core/host_services.h"
#include "tests/support/sweep.h"

namespace {

using TAVI::addressOf;
using test::Layer;
using testing::Contains;
using testing::IsEmpty;
using testing::StartsWith;

constexpr char kBenchmark[] = FIRST_PASSTHROUGH_PROCESS;

// Runs with the host's own thread word and with the borrowed one.
class EntryPoints : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(, EntryPoints, testing::Bool(),
                         [](const auto& test) { return test.param ? "Borrowed" : "Own"; });

bool usesGles1Table(const Layer& layer) {
    layer.glClear(0);
    return fake::lastCall("glClear").from_gles1_library;
}

TEST_P(EntryPoints, EveryOneReachesItsDriverFunction) {
    Layer layer({.borrowed_word = GetParam()});
    const bool adapted = LAYER_EXPORT(layer, TAVI_get_ddk_hook)()->egl[0] !=
                         LAYER_EXPORT(layer, TAVI_get_raw_ddk_hook)()->egl[0];
    ASSERT_EQ(adapted, GetParam());

    size_t arrived = 0;
    test::sweep(layer, {.check = [&](const auto&, const auto&) { ++arrived; }});
    EXPECT_EQ(arrived, 80 + 323 + 1045);
}

TEST_P(EntryPoints, APlainEglCallCanBeAThreadsFirst) {
    Layer layer({.borrowed_word = GetParam()});
    std::thread([&] { EXPECT_TRUE(layer.eglWaitGL()); }).join();
    EXPECT_EQ(fake::calls("eglWaitGL").size(), 1);
}

TEST_P(EntryPoints, TheDriverMayCallThemFromInsideACall) {
    Layer layer({.borrowed_word = GetParam()});
    EGLContext context = layer.useNewContext();
    fake::on("eglSwapBuffers",
             [&](fake::Call&) { return layer.eglGetCurrentContext() == context; });
    EXPECT_TRUE(layer.eglSwapBuffers(layer.display, layer.surface));
    EXPECT_FALSE(usesGles1Table(layer));
}

TEST(BorrowedWord, KeepsWhatTheDriverLeavesInItWhenAContextIsDestroyed) {
    const Layer layer({.borrowed_word = true});
    fake::on("eglDestroyContext", [](fake::Call call) {
        call.name = "eglReleaseThread";
        return fake::behave(call);
    });
    layer.eglDestroyContext(layer.display, layer.useNewContext());
    layer.eglGetError();
    EXPECT_THAT(fake::callsWithForeignWord(), IsEmpty());
}

TEST(GlTable, FollowsTheClientVersionOfTheCurrentContext) {
    constexpr EGLint kVersion = EGL_CONTEXT_CLIENT_VERSION;
    const struct {
        std::vector<EGLint> attributes;
        bool gles1;
    } cases[] = {
        {{kVersion, 2, EGL_NONE}, false},
        {{}, true},
        {{EGL_CONTEXT_MINOR_VERSION, EGL_NONE, kVersion, 3, EGL_NONE}, false},
        {{kVersion, 3, kVersion, 1, EGL_NONE}, true},
        {{EGL_NONE, kVersion, 3}, true},
        {{kVersion, -1, EGL_NONE}, true},
    };
    Layer layer;
    for (const auto& [attributes, gles1] : cases) {
        EGLContext context =
            layer.eglCreateContext(layer.display, layer.config, nullptr, attributes.data());
        std::thread([&] {
            layer.makeCurrent(context);
            EXPECT_EQ(usesGles1Table(layer), gles1) << testing::PrintToString(attributes);
            layer.makeCurrent(EGL_NO_CONTEXT);
            EXPECT_TRUE(usesGles1Table(layer));
        }).join();
    }
}

TEST(GlTable, SurvivesAFailedMakeCurrentAndAFailedDestroy) {
    Layer layer;
    EGLContext context = layer.useNewContext(3);
    fake::fail("eglMakeCurrent", EGL_BAD_MATCH);
    EXPECT_FALSE(layer.makeCurrent(layer.createContext(1)));
    EXPECT_FALSE(usesGles1Table(layer));

    fake::on("eglMakeCurrent", [](fake::Call&) { return EGL_TRUE; });
    fake::fail("eglDestroyContext", EGL_BAD_DISPLAY);
    EXPECT_FALSE(layer.eglDestroyContext(layer.display, context));
    layer.makeCurrent(context);
    EXPECT_FALSE(usesGles1Table(layer));

    fake::on("eglDestroyContext", {});
    EXPECT_TRUE(layer.eglDestroyContext(layer.display, context));
    layer.makeCurrent(context);
    EXPECT_TRUE(usesGles1Table(layer)) << "a destroyed context is forgotten";
}

TEST(GetProcAddress, AnswersByWhatTheDriverImplements) {
    Layer layer({.before_load = [](test::Device&) {
        for (const char* name : {"eglWaitGL", "glDrawBuffers", "glFogf"}) fake::omit(name);
    }});
    EXPECT_EQ(layer.eglWaitGL, nullptr);
    EXPECT_EQ(layer.glDrawBuffers, nullptr);
    EXPECT_NE(layer.glFogf, nullptr) << "the GLES 1.x library has it";
    EXPECT_EQ(addressOf(layer.eglMakeCurrent), layer.symbol("eglMakeCurrent"));
    EXPECT_NE(layer.eglGetProcAddress("eglIsPluginLoadedTAVI"), nullptr);
    EXPECT_EQ(layer.eglGetProcAddress(nullptr), nullptr);
    EXPECT_THAT(fake::calls(), IsEmpty());

    fake::on("eglGetProcAddress", [](fake::Call&) { return 0x1234; });
    EXPECT_EQ(test::toBits(layer.eglGetProcAddress("glflush")), 0x1234);
}

// Engines serve no function that the layer does not know, so these come from the layer.
TEST(GetProcAddress, GivesAFunctionThatTheLayerKnowsUnderAnotherName) {
    for (const std::vector<std::string>& plugins :
         std::vector<std::vector<std::string>>{{}, {"libTAVI_glt20"}, {"glt"}}) {
        Layer layer({.plugins = plugins,
                     .before_load = [](test::Device&) { fake::omit("glFramebufferParameteri"); }});
        fake::on("eglGetProcAddress", [](fake::Call& call) {
            return std::string_view(call.arg<const char*>(0)).ends_with("MESA") ? 0x1234 : 0;
        });
        const std::string context = plugins.empty() ? "no plugin" : plugins[0];
        EXPECT_EQ(addressOf(layer.eglGetProcAddress("glGetFramebufferParameterivMESA")),
                  addressOf(layer.glGetFramebufferParameteriv))
            << context;
        // Without the other name in the driver, the engine that knows no such function has none.
        EXPECT_EQ(test::toBits(layer.eglGetProcAddress("glFramebufferParameteriMESA")),
                  context == "libTAVI_glt20" ? 0 : 0x1234)
            << context;
        EXPECT_EQ(layer.eglGetProcAddress("glGetInteger64vEXT"), nullptr)
            << context << ": the driver lacks this name";
    }
}

TEST(GetProcAddress, AnswersATextWithTheHashOfANameAsTheDriverDoes) {
    static_assert(str2int("") == 5381 && str2int("xabc", 1) == 0x0B874B05);
    static_assert(str2int("\xE9") == 0x2B54C);
    constexpr char kTwin[] = "glicush";
    static_assert(str2int(kTwin) == str2int("glFlush"));

    // An engine gives no GL function that the layer does not list.
    for (const auto& [plugins, driver_answers] :
         std::vector<std::pair<std::vector<std::string>, bool>>{
             {{}, true},
             {{"api_profiler", "glt_shim"}, true},
             {{"glt"}, true},
             {{"libTAVI_glt20"}, false}}) {
        Layer layer({.plugins = plugins});
        fake::on("eglGetProcAddress", [&](fake::Call& call) {
            return std::string_view(call.arg<const char*>(0)) == kTwin ? 0x1234 : 0;
        });
        const std::string context = plugins.empty() ? "no plugin" : plugins[0];
        EXPECT_EQ(test::toBits(layer.eglGetProcAddress(kTwin)), driver_answers ? 0x1234 : 0)
            << context;
        EXPECT_EQ(layer.eglGetProcAddress("glFlush"), layer.glFlush) << context;
    }
}

// As on a device, the loader has taken the entry points before the process gets its name.
TEST_P(EntryPoints, StepAsideInABenchmarkProcess) {
    Layer layer({.plugins = {"api_profiler"}, .borrowed_word = GetParam()});
    layer.device.setVariable("TAVI_PROGRAM_NAME", kBenchmark);
    layer.device.write("/data/system/rdz/glt.cfg",
                       std::string("[") + kBenchmark + "]\napi_profiler=enable\n");
    const auto is_loaded = reinterpret_cast<EGLBoolean (*)(const char*)>(
        addressOf(layer.eglGetProcAddress("eglIsPluginLoadedTAVI")));

    test::inChildProcess([&] {
        layer.device.clearLog();
        EGLContext context = layer.useNewContext();
        layer.eglWaitGL();
        EXPECT_FALSE(is_loaded("api_profiler"));
        EXPECT_EQ(layer.eglGetProcAddress("eglIsPluginLoadedTAVI"), nullptr);

        std::vector<void*> loader_table(TAVI::kGlCount);
        TAVI::platform::threadWord(TAVI::platform::ThreadWord::dispatch) = loader_table.data();
        EXPECT_NE(layer.glCreateProgram(), 0);
        const TAVI_hook_t* processed = LAYER_EXPORT(layer, TAVI_get_ddk_hook)();
        EXPECT_THAT(loader_table, testing::ElementsAreArray(processed->gl[TAVI::kGles2Table]));

        // The driver's function, or with a borrowed word the adapter that leads to it.
        const auto flush = layer.eglGetProcAddress("glFlush");
        EXPECT_NE(flush, layer.glFlush);
        flush();
        layer.eglReleaseThread();
        layer.eglDestroyContext(layer.display, context);
        layer.eglGetError();
        EXPECT_THAT(fake::callsWithForeignWord(), IsEmpty());

        // Only the plain EGL entry points still enter their chains.
        const std::vector<std::string> log = layer.device.log();
        EXPECT_THAT(log, Contains(StartsWith("D/api_profiler: eglWaitGL takes")));
        EXPECT_THAT(log, Contains(StartsWith("D/api_profiler: egl")).Times(1));
        EXPECT_THAT(log, testing::Not(Contains(StartsWith("D/api_profiler: gl"))));
    });
}

}  // namespace
