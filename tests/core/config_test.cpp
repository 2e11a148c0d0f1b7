#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "core/host_services.h"
#include "platform/paths.h"
#include "tests/core/probe_plugin.h"
#include "tests/support/layer.h"

extern "C" int get_glt_version();
extern "C" void get_glt20_list(const char* const** names, uint64_t* count);

namespace {

using namespace std::literals;
using test::Device;
using test::Layer;
using testing::Contains;
using testing::ElementsAre;
using Names = std::vector<std::string>;

constexpr char kDataLibrary[] = "/vendor/lib64/egl/libTAVI_data.so";

std::string setting(const Layer& layer, const char* section, const char* key) {
    return LAYER_EXPORT(layer, TAVI_get_setting)(section, key);
}

// The plugins that start-up tried, whether or not they loaded.
Names configuredPlugins(const Layer& layer) {
    Names names;
    const std::string prefix = "/libTAVI: plugin: ";
    for (const std::string& line : layer.device.log()) {
        if (line.find(prefix) != 1) continue;
        names.push_back(line.substr(prefix.size() + 1, line.rfind(' ') - prefix.size() - 1));
    }
    return names;
}

TEST(ConfigurationFile, Format) {
    const std::string longest_key(127, 'k');
    const struct {
        std::string text, section, key, value;
    } cases[] = {
        {"[s]\n \tk = v \r\n", "s", "k", "v"},
        {"[s]\nk=b=c", "s", "k", "b=c"},
        {"[s]\nk\n", "s", "k", "1"},
        {"[s]\nk=v\nk=\n", "s", "k", ""},
        {"[s]\n// note\n", "s", "// note", "1"},
        {"k=v\n", "default", "k", "v"},
        {"[s]\nk=1\n[t]\nk=2\n\n[s]\nk=3\n", "s", "k", "3"},
        {"[s]\n#k=v\n_k=v\n=v\n\xE9=v\n", "s", "#k", ""},
        {"[s]\n[t\n[\nk=v\n", "s", "k", "v"},
        {"[ global ]\nk=v\n", " global ", "k", "v"},
        {"[glob]\nk=v\n", "glob", "k", ""},
        {"[s]\nk=v\0junk\nl=w\n"s, "s", "k", "v"},
        {"[s]\n" + std::string(200, 'k') + "=v\n", "s", longest_key, "v"},
        {"[s]\nk=v\nk=" + std::string(150, ' ') + "word\n", "s", "k", ""},
        {"[s]\n" + std::string(255, '#') + "\nk=v\n", "s", "k", "v"},
        {"[s]\nk=v\n" + std::string(256, '#') + "\nk=w\n", "s", "k", "v"},
    };
    for (const auto& each : cases) {
        Layer layer({.before_load = [&](Device& d) {
            d.write(TAVI::platform::kUpdatedConfig, each.text);
        }});
        EXPECT_EQ(setting(layer, each.section.c_str(), each.key.c_str()), each.value) << each.text;
        EXPECT_EQ(setting(layer, nullptr, nullptr), "");
    }
}

TEST(ConfigurationFile, TheNewerFileWinsAndOnATieTheDevelopmentFile) {
    for (const auto& [age, winner] : {std::pair(-5s, "updated"), {0s, "dev"}, {5s, "dev"}}) {
        Layer layer({.before_load = [age = age](Device& device) {
            device.write(TAVI::platform::kDevelopmentConfig, "[p]\nk=dev\n");
            device.write(TAVI::platform::kUpdatedConfig, "[p]\nk=updated\nother=kept\n");
            last_write_time(device.path(TAVI::platform::kUpdatedConfig),
                            last_write_time(device.path(TAVI::platform::kDevelopmentConfig)) - age);
        }});
        EXPECT_EQ(setting(layer, "p", "k"), winner);
        EXPECT_EQ(setting(layer, "p", "other"), "kept");
    }
}

TEST(ConfigurationFile, IsRefreshedOnceInEachProcess) {
    Layer layer({.properties = {{"ro.board.platform", "qv2000"}}});
    EXPECT_THAT(layer.device.log(), Contains("D/libTAVI: tavi reload base cfg path: na"));
    layer.device.write(TAVI::platform::kUpdatedConfig, "[p]\nk=new\n[global]\nPluginArray=other\n");
    test::inChildProcess([&] {
        EXPECT_EQ(setting(layer, "com.example.game", "libTAVI_glt20"), "enable");
        layer.eglGetError();
        EXPECT_EQ(setting(layer, "com.example.game", "libTAVI_glt20"), "");
        EXPECT_EQ(setting(layer, "p", "k"), "new");
        EXPECT_EQ(setting(layer, "global", "PluginArray"), "libTAVI_glt20");
    });
    std::thread([&] { layer.eglGetError(); }).join();
    EXPECT_EQ(setting(layer, "p", "k"), "");
}

// Ten platforms, so that the bitmaps have a second byte: "rich" (9) wants everything, "plain" (1)
// wants glt, and the first wants yb.
class StaticConfiguration : public testing::Test {
protected:
    StaticConfiguration() {
        names_[0] = TAVI::storedName("first");
        names_[1] = TAVI::storedName("plain");
        names_[9] = TAVI::storedName("rich");
        library_.data() = {.reserved0 = 0,
                           .platform_names = names_,
                           .reserved1 = {},
                           .platform_count = 10,
                           .yb_bitmap = {kFirstAndRich, 2},
                           .lumo_bitmap = {kRich, 2},
                           .glt_bitmap = {kPlainAndRich, 2},
                           .semaphore_bitmap = {kRich, 2},
                           .glt20_bitmap = {kRich, 2},
                           .glt_apps = {kApps, 1},
                           .glt20_apps = {kApps + 1, 1},
                           .third_apps = {kApps, 2}};
    }

    static test::Setup setup(std::map<std::string, std::string> properties, std::string file = {}) {
        return {.properties = std::move(properties), .before_load = [file](Device& device) {
                    device.install(kDataLibrary, "libblank_data.so");
                    if (!file.empty()) device.write(TAVI::platform::kDevelopmentConfig, file);
                }};
    }

    static constexpr uint8_t kRich[] = {0, 2}, kPlainAndRich[] = {2, 2}, kFirstAndRich[] = {1, 2};
    static constexpr const char* kApps[] = {"one", "two"};
    static inline const std::string kBoard = "ro.board.platform", kVersion = "persist.glt.version";
    TAVI::StoredName names_[10] = {};
    test::BlankLibrary library_{"libblank_data.so"};
};

TEST_F(StaticConfiguration, FollowsPlatformAndProperties) {
    const struct {
        std::map<std::string, std::string> properties;
        int version;
        Names plugins;
    } cases[] = {
        {{{kBoard, "rich"}},
         2,
         {"libTAVI_yb.so", "libTAVI_lumo.so", "libTAVI_semaphore", "libTAVI_glt20"}},
        {{{kBoard, "plain"}}, 1, {"glt"}},
        {{{kBoard, "Plain"}}, 0, {"libTAVI_yb.so"}},
        {{{kBoard, "plain"}, {kVersion, "2x"}}, 2, {"libTAVI_glt20"}},
        {{{kBoard, "plain"}, {kVersion, "abc"}}, 0, {}},
        {{{kBoard, "plain"}, {kVersion, "3"}}, 3, {}},
        {{{kBoard, "plain"}, {"vendor.debug.gpu.provider", "tavi"}},
         1,
         {"libTAVI_trace.so", "glt"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.properties));
        Layer layer(setup(each.properties));
        EXPECT_EQ(configuredPlugins(layer), each.plugins);
        EXPECT_EQ(LAYER_EXPORT(layer, get_glt_version)(), each.version);
        EXPECT_EQ(setting(layer, "one", "glt"), each.version == 1 ? "enable" : "");
        EXPECT_EQ(setting(layer, "two", "libTAVI_glt20"), each.version == 2 ? "enable" : "");
    }
}

TEST_F(StaticConfiguration, ShortBitmapsWantNothingButTheFirstSemaphoreBitIsForAll) {
    TAVI::DataRecord& record = library_.data();
    record.yb_bitmap.length = record.lumo_bitmap.length = record.glt20_bitmap.length = 1;
    record.semaphore_bitmap = {kFirstAndRich, 1};
    EXPECT_THAT(configuredPlugins(Layer(setup({{kBoard, "rich"}}))),
                ElementsAre("libTAVI_semaphore", "glt"));
}

TEST_F(StaticConfiguration, GivesWayToADevelopmentFile) {
    const std::string list = "[global]\nPluginArray=x\nPluginArray=y\n";
    const std::string overriding = list + "[qvx_internal_only]\noverride=true\noverride=false\n";
    const std::string on = "[override_on]\nPluginArray=", off = "[override_off]\nPluginArray=";
    const struct {
        std::string board, file;
        Names plugins;
    } cases[] = {
        {"plain", list, {"glt"}},
        {"plain", list + "[qvx_internal_only]\n", {"glt"}},  // a section needs an entry to exist
        {"plain", list + "[qvx_internal_only]\noverride=TRUE\n", {"x", "y"}},
        {"rich", overriding, {"libTAVI_lumo.so"}},
        {"rich", overriding + on + "glt\nPluginArray=x\n", {"libTAVI_lumo.so", "glt"}},
        {"plain", overriding + off + "glt\n", {}},
        {"plain", overriding + on + "glt\n" + off + "glt\n", {"glt"}},
    };
    for (const auto& [board, file, plugins] : cases) {
        EXPECT_EQ(configuredPlugins(Layer(setup({{kBoard, board}}, file))), plugins) << file;
    }
}

TEST_F(StaticConfiguration, ListsAreHandedOutAsTheyStand) {
    test::PluginA a;
    Layer layer(setup({}, "[qvx_internal_only]\nx\n[global]\nPluginArray=" + a.kName));
    const char* const* names = nullptr;
    uint64_t count = 0;
    EXPECT_EQ(a.self->get_default_app_list(0, &names, &count), 1);
    EXPECT_EQ(a.self->get_default_app_list(4, &names, &count), 1);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(a.self->get_default_app_list(3, &names, &count), 0);
    EXPECT_EQ(std::pair(names, count), std::pair(+kApps, uint64_t{2}));
    LAYER_EXPORT(layer, get_glt20_list)(&names, &count);
    EXPECT_EQ(std::pair(names, count), std::pair(kApps + 1, uint64_t{1}));
}

TEST(DataLibrary, ABrokenOneIsReportedOnceAndWantsNothing) {
    const std::pair<std::function<void(Device&)>, const char*> cases[] = {
        {[](Device& d) { d.write(kDataLibrary, "no library"); }, "tavi load data failed!!"},
        {[](Device& d) { d.install(kDataLibrary, "libexample_plugin.so"); },
         "could not find tavi data!!"},
    };
    for (const auto& [spoil, error] : cases) {
        Layer layer({.properties = {{"ro.board.platform", "qv2000"}}, .before_load = spoil});
        const char* const* names = &error;
        uint64_t count = 1;
        LAYER_EXPORT(layer, get_glt20_list)(&names, &count);
        EXPECT_TRUE(names == nullptr && count == 0);
        EXPECT_THAT(configuredPlugins(layer), ElementsAre());
        EXPECT_THAT(layer.device.log(), Contains("E/libTAVI: "s + error).Times(1));
    }
}

}  // namespace
