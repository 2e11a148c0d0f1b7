#include <gmock/gmock.h>

#include <thread>

#include "core/host_services.h"
#include "tests/core/probe_plugin.h"
#include "tests/support/layer.h"

namespace {

using test::Layer;
using test::note;
using test::PluginA;
using test::PluginB;
using test::takeNotes;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::StartsWith;

class Plugins : public testing::Test {
protected:
    static test::Setup both() { return {.plugins = {PluginA::kName, PluginB::kName}}; }

    // Who sees a swap, a GLES 1.x clear and a GLES 3 clear.
    static std::vector<std::string> callEachPart(const Layer& layer) {
        layer.device.clearLog();
        layer.eglSwapBuffers(layer.display, layer.surface);
        for (const EGLint version : {1, 3}) {
            note(std::to_string(version));
            layer.useNewContext(version);
            layer.glClear(0);
        }
        return takeNotes(layer.device);
    }

    PluginA a;
    PluginB b;
};

TEST_F(Plugins, JoinTheChainsOfTheirMaskInLoadOrder) {
    a.self->api_mask = TAVI::kApiEgl | TAVI::kApiGles2 | 0x80;
    Layer layer({.plugins = {b.kName, a.kName, b.kName}});
    EXPECT_THAT(layer.device.log(), IsSupersetOf({"D/libTAVI: libblank_a.so load 3 APIS.",
                                                  "D/libTAVI: applied 2 plugins for [layer_test]:",
                                                  "D/libTAVI:   plugin 2: [libblank_a.so]:"}));
    EXPECT_THAT(takeNotes(layer.device),
                ElementsAre("b init", "a init", "b thread_init", "a thread_init"));
    EXPECT_THAT(callEachPart(layer), ElementsAre("b eglSwapBuffers", "a eglSwapBuffers", "1",
                                                 "b glClear", "3", "b glClear", "a glClear"));
    EXPECT_EQ(fake::calls("glClear").size(), 2);
}

TEST_F(Plugins, ThatCannotLoadAreReportedAndLeftOut) {
    const std::string longest(126, 'n');
    test::BlankLibrary without_lookup("libblank_data.so");
    a.self->init = [] { return 7; };
    Layer layer({.plugins = {"missing", "", longest, longest + "n", "libTAVI_data.so",
                             "libblank_data.so", a.kName, b.kName}});

    const std::vector<std::string> log = layer.device.log();
    EXPECT_THAT(log, Contains(StartsWith("E/libTAVI: plugin: ")).Times(7));
    EXPECT_THAT(log, Contains(StartsWith(
                         "W/libTAVI: cannot open (missing):(/vendor/lib64/egl/missing), error (")));
    EXPECT_THAT(log, Contains("E/libTAVI: tavi plugin name buffer too small").Times(1));
    EXPECT_THAT(log, Contains("E/libTAVI: libblank_a.so plugin->init() fail."));
    EXPECT_THAT(log, Contains("D/libTAVI: plugin: libblank_b.so loaded."));
    EXPECT_THAT(takeNotes(layer.device), ElementsAre("a deinit", "b init", "b thread_init"));
}

TEST_F(Plugins, ThatRefuseAThreadStillHearOfIt) {
    a.self->api_mask = TAVI::kApiGles1;
    b.self->thread_init = nullptr;
    b.self->plugins_applied = [](const TAVI_plugin_t* list, size_t count) {
        ASSERT_EQ(count, 1);
        EXPECT_EQ(list[0].init, PluginA::self->init);
        note("b sees mask " + std::to_string(list[0].api_mask));
    };
    Layer layer(both());
    layer.device.clearLog();
    std::thread([&] {
        EXPECT_TRUE(layer.isPluginLoaded("libblank_a.so"));
        EXPECT_FALSE(layer.isPluginLoaded("libblank_b.so"));
        EXPECT_FALSE(layer.isPluginLoaded(nullptr));
    }).join();
    EXPECT_THAT(takeNotes(layer.device), ElementsAre("a thread_init", "b sees mask 2",
                                                     "a thread_deinit", "b thread_deinit"));
}

TEST_F(Plugins, AreAskedOnceAboutEachForkedProcess) {
    a.self->process_init = nullptr;
    Layer layer(both());
    a.letGo();
    layer.device.clearLog();
    test::inChildProcess([&] {
        std::jthread other([&] { layer.eglGetError(); });
        layer.eglGetError();
        other.join();
        EXPECT_THAT(
            takeNotes(layer.device),
            testing::AnyOf(ElementsAre("a deinit", "libblank_a.so closes", "b process_init",
                                       "b thread_init", "b thread_init", "b thread_deinit"),
                           ElementsAre("a deinit", "libblank_a.so closes", "b process_init",
                                       "b thread_init", "b thread_deinit", "b thread_init")));
    });
}

TEST_F(Plugins, ChangeTheirOwnMaskOnOneThread) {
    a.self->init = b.self->init = nullptr;
    Layer layer(both());
    const auto update = b.self->thread_update_callchain;
    layer.useNewContext(3);
    EXPECT_EQ(update(nullptr, 0), 0);
    EXPECT_EQ(update(b.self, TAVI::kApiAll), 0);
    EXPECT_EQ(update(b.self, TAVI::kApiGles1), 1);
    layer.glClear(0);
    EXPECT_FALSE(fake::lastCall("glClear").from_gles1_library);
    EXPECT_THAT(callEachPart(layer),
                ElementsAre("a eglSwapBuffers", "1", "a glClear", "b glClear", "3", "a glClear"));
    std::thread([&] {
        layer.eglGetError();
        EXPECT_THAT(callEachPart(layer), Contains("b eglSwapBuffers"));
    }).join();
}

TEST_F(Plugins, MayLeaveAChainWhileTheyAreInIt) {
    b.self->get_address = [](const char* name, int) -> void* {
        const auto leave_and_pass_on = +[](GLbitfield mask) {
            PluginB::self->thread_update_callchain(PluginB::self, 0);
            PluginB::clear(mask);
        };
        return name == std::string_view("glClear") ? TAVI::addressOf(leave_and_pass_on) : nullptr;
    };
    for (const bool at_head : {true, false}) {
        Layer layer(at_head ? test::Setup{.plugins = {b.kName}} : both());
        layer.useNewContext();
        layer.glClear(0);
        layer.glClear(0);
        EXPECT_THAT(takeNotes(layer.device), Contains("b glClear").Times(1));
        EXPECT_EQ(fake::calls("glClear").size(), 2);
    }
}

TEST_F(Plugins, AreAskedForEachEntryOnceAndReadOnlyAsLoaded) {
    static std::vector<std::pair<std::string, int>> asked;
    asked.clear();
    a.self->get_address = [](const char* name, int table) -> void* {
        asked.emplace_back(name, table);
        return name == std::string_view("glClear") ? TAVI::addressOf(PluginA::clear) : nullptr;
    };
    // Too late: the host has taken its copy.
    a.self->init = [] {
        PluginA::self->api_mask = 0;
        PluginA::self->get_address = nullptr;
        return TAVI::kAccept;
    };
    Layer layer({.plugins = {a.kName}});

    std::vector<std::pair<std::string, int>> expected;
    for (const char* const* name = LAYER_EXPORT(layer, TAVI_get_egl_names)(); *name; ++name) {
        expected.emplace_back(*name, 0);
    }
    for (const int table : {0, 1}) {
        for (const char* const* name = LAYER_EXPORT(layer, TAVI_get_gl_names)(); *name; ++name) {
            expected.emplace_back(*name, table);
        }
    }
    ASSERT_EQ(expected.size(), 2170);
    EXPECT_EQ(asked, expected);

    EXPECT_EQ(a.self->get_ddk_hook, LAYER_EXPORT(layer, TAVI_get_ddk_hook));
    EXPECT_EQ(a.self->get_gl_names, LAYER_EXPORT(layer, TAVI_get_gl_names));
    EXPECT_EQ(a.self->tls_offset, LAYER_EXPORT(layer, TAVI_get_tls_tavi_offset)());
    layer.useNewContext(1);
    layer.glClear(0);
    EXPECT_THAT(takeNotes(layer.device), Contains("a glClear"));
}

TEST(PluginSlots, AreHandedOutLowestFirst) {
    Layer layer;
    const auto take = LAYER_EXPORT(layer, TAVI_register_tls);
    for (int slot = 5; slot <= 15; ++slot) EXPECT_EQ(take(), slot);
    for (const int slot : {-2, 0, 4, 16, 7}) LAYER_EXPORT(layer, TAVI_unregister_tls)(slot);
    EXPECT_EQ(take(), 7);
    EXPECT_EQ(take(), -2);
}

TEST(ExamplePlugin, CountsTheDrawsOfAFrame) {
    for (const bool borrowed : {false, true}) {
        Layer layer({.plugins = {"libexample_plugin.so"}, .borrowed_word = borrowed});
        layer.useNewContext();
        for (int i = 0; i < 3; ++i) layer.glDrawArrays(GL_POINTS, 0, 1);
        EXPECT_TRUE(layer.eglSwapBuffers(layer.display, layer.surface));
        EXPECT_EQ(layer.device.log().back(), "D/example: 3 draws");
        EXPECT_EQ(fake::calls("glDrawArrays").size(), 3);
    }
}

}  // namespace
