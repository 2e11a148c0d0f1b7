/*
 * Loads the plugin into a test layer and judges it by the device log and by sweeping the entry
 * points, so it checks that the plugin joins the chains, alters no call and loads only under the
 * right setting.
 */
#include <gmock/gmock.h>

#include "tests/support/sweep.h"

namespace {

using test::Layer;
using testing::Contains;
using testing::StartsWith;

TEST(Shim, JoinsEveryGlChainButTheCropFunctions) {
    const Layer layer({.plugins = {"glt_shim"}});
    const std::string miss = "D/libTAVI: glt warning: unhooked function: ";
    const auto log = layer.device.log();
    EXPECT_THAT(log, Contains("D/libTAVI: glt_shim load 2086 APIS."));
    EXPECT_THAT(log, Contains(StartsWith(miss + "egl")).Times(80));
    EXPECT_THAT(log, Contains(StartsWith(miss + "glCrop")).Times(4));
}

TEST(Shim, PassesEveryCallOnUnchanged) {
    // Both states of the layer's borrowed word get a fresh layer and a full sweep.
    for (const bool borrowed_word : {false, true}) {
        Layer layer({.plugins = {"glt_shim"}, .borrowed_word = borrowed_word});
        ASSERT_TRUE(layer.isPluginLoaded("glt_shim"));
        test::sweep(layer);
    }
}

TEST(Shim, IsEnabledByTheThreadingPluginsKey) {
    const struct {
        const char* setting;
        bool enabled;
    } cases[] = {{"glt=enable", true}, {"glt=Enable", false}, {"glt_shim=enable", false}};
    // The value is matched by case, and the plugin's own name is no key.
    for (const auto& [setting, enabled] : cases) {
        const Layer layer({.plugins = {"glt_shim"}, .settings = setting});
        EXPECT_EQ(layer.isPluginLoaded("glt_shim"), enabled) << setting;
    }
}

}  // namespace
