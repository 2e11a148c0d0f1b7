#include <gmock/gmock.h>

#include <span>
#include <thread>

#include "core/host_services.h"
#include "platform/thread_words.h"
#include "tests/core/blank_library.h"
#include "tests/support/layer.h"

namespace {

using test::Device;
using test::DriverLayout;
using test::Layer;
using testing::Contains;
using testing::StartsWith;

const std::string kVendor = "/vendor/lib64/egl/";
const std::string kSystem = "/system/lib64/egl/";

int foreign_value = 0;  // what a driver function leaves in the driver's word

size_t implemented(std::span<void* const> part, void* noop) {
    return part.size() - std::count(part.begin(), part.end(), noop);
}

TEST(DriverSearch, TakesTheFirstCandidate) {
    const struct {
        std::vector<std::string> files;
        std::string taken;
    } cases[] = {
        {{kVendor + "libGLES_abc.so", kSystem + "libGLES"}, kSystem + "libGLES"},
        {{kVendor + "libGLES_abc.so", kSystem + "libGLES_a.so", kVendor + "libEGL"},
         kVendor + "libGLES_abc.so"},
        {{kVendor + "libGLES_android.so", kVendor + "libGLES_tavi.so", kVendor + "libGLES_TAVI.so",
          kVendor + "libGLES_x.so/inside", kVendor + "libGLES_x.so.1", kVendor + "libGLES.so",
          kSystem + "libGLES_Tavi.so"},
         kSystem + "libGLES_Tavi.so"},
    };
    for (const auto& each : cases) {
        Layer layer({.driver = DriverLayout::none, .before_load = [&](Device& device) {
                         for (const auto& file : each.files)
                             device.install(file, "libfake_driver.so");
                     }});
        EXPECT_THAT(layer.device.log(), Contains("D/libTAVI: load [system] driver: " + each.taken));
        EXPECT_NE(layer.display, EGL_NO_DISPLAY);
    }
}

TEST(DriverSearch, PrefersAnUpdatedDriverEvenOneWithoutGetProcAddress) {
    const test::BlankLibrary found_by_name("updated/libGLES_qvx.so");
    Layer layer;
    EXPECT_THAT(
        layer.device.log(),
        testing::IsSupersetOf({"D/libTAVI: load [updated] driver: libGLES_qvx.so",
                               "E/libTAVI: can't find eglGetProcAddress() in EGL driver library"}));
    EXPECT_EQ(layer.glClear, nullptr);
}

TEST(DriverSearch, FillsEachTableFromItsOwnList) {
    for (const bool has_gles1 : {true, false}) {
        Layer layer(
            {.driver = has_gles1 ? DriverLayout::single : DriverLayout::split,
             .before_load = [](Device& d) { remove(d.path(kVendor + "libGLESv1_CM_fake.so")); }});
        const TAVI_hook_t& raw = *LAYER_EXPORT(layer, TAVI_get_raw_ddk_hook)();
        void* noop = raw.gl[TAVI::kGles1Table][0];
        EXPECT_EQ(implemented(raw.egl, noop), 80);
        EXPECT_EQ(implemented(raw.gl[TAVI::kGles1Table], noop), has_gles1 ? 323 : 0);
        EXPECT_EQ(implemented(raw.gl[TAVI::kGles2Table], noop), 1045);
    }
}

TEST(HookTables, EndChainsInAnAdapterExactlyWhereTheDriverHasTheFunction) {
    for (const bool borrowed : {false, true}) {
        Layer layer({.borrowed_word = borrowed, .before_load = [](Device&) {
                         for (const char* name : {"eglWaitGL", "glDrawBuffers"}) fake::omit(name);
                     }});
        const TAVI_hook_t& raw = *LAYER_EXPORT(layer, TAVI_get_raw_ddk_hook)();
        const TAVI_hook_t& processed = *LAYER_EXPORT(layer, TAVI_get_ddk_hook)();
        void* noop = raw.gl[TAVI::kGles1Table][0];
        size_t adapted = 0;
        for (size_t index = 0; index < TAVI::kHookCount; ++index) {
            SCOPED_TRACE(index);
            const bool implemented = raw[index] != noop;
            EXPECT_EQ(processed[index] != noop, implemented);
            EXPECT_NE(processed[index], nullptr);
            adapted += processed[index] != raw[index];
        }
        EXPECT_EQ(adapted, borrowed ? (80 - 1) + 323 + (1045 - 1) : 0);
    }
}

// Only eglMakeCurrent and eglDestroyContext change what the driver keeps in its word.
TEST(BorrowedWord, DiscardsWhatOtherCallsLeaveInIt) {
    const Layer layer({.borrowed_word = true});
    EGLContext context = layer.useNewContext();
    for (const char* name : {"glFlush", "eglWaitClient"}) {
        fake::on(name, [](fake::Call&) {
            TAVI::platform::threadWord(TAVI::platform::ThreadWord::driver) = &foreign_value;
            return EGL_TRUE;
        });
    }
    layer.glFlush();
    layer.eglWaitClient();
    EXPECT_EQ(layer.eglGetCurrentContext(), context);
    layer.glClear(0);
    EXPECT_THAT(fake::callsWithForeignWord(), testing::IsEmpty());
}

TEST(NoDriver, EveryCallAnswersZero) {
    for (const bool borrowed : {false, true}) {
        Layer layer({.plugins = {"libexample_plugin.so"},
                     .borrowed_word = borrowed,
                     .driver = DriverLayout::none,
                     .before_load = [](Device& device) {
                         device.write(kVendor + "libGLES_broken.so", "no library");
                         device.install(kSystem + "libGLES_spare.so", "libfake_driver.so");
                     }});
        const std::vector<std::string> log = layer.device.log();
        EXPECT_THAT(log, Contains(StartsWith("E/libTAVI: load_driver(" + kVendor +
                                             "libGLES_broken.so): ")));
        EXPECT_EQ(log.back(), "E/libTAVI: DDKHook fail!");

        const auto call_exports = [&] {
            EXPECT_EQ(LAYER_EXPORT(layer, eglGetProcAddress)("eglInitialize"), nullptr);
            EXPECT_EQ(LAYER_EXPORT(layer, eglGetProcAddress)("unknown"), nullptr);
            EXPECT_EQ(LAYER_EXPORT(layer, eglCreateContext)(&layer, &layer, &layer, nullptr),
                      nullptr);
            EXPECT_EQ(LAYER_EXPORT(layer, eglMakeCurrent)(&layer, &layer, &layer, &layer), 0);
            EXPECT_EQ(LAYER_EXPORT(layer, eglDestroyContext)(&layer, &layer), 0);
        };
        call_exports();
        std::thread(call_exports).join();
    }
}

}  // namespace
