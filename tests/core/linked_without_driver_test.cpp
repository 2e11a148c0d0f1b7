// Without a driver eglGetProcAddress gives out nothing, so this program has the host linked in, and
// no driver to find.

#include <gmock/gmock.h>

#include "entry/known_names.h"
#include "platform/noop.h"
#include "tests/support/device.h"
#include "tests/support/entry_points.h"

namespace {

TEST(NoDriver, EveryEntryPointAnswersZeroOnTheLoadingThread) {
    const test::Device device("linked");
    // Not zero: the first argument's register may be the result's too.
    const std::vector<test::Bits> args(15, test::toBits<const char*>("unknown"));
    // Backwards, so that the GL entry points come before any EGL call.
    for (auto entry = test::entryPoints().rbegin(); entry != test::entryPoints().rend(); ++entry) {
        void* function = TAVI::findKnownName(entry->name)->entry_point;
        EXPECT_EQ(entry->signature.invoke(function, args.data()), 0) << entry->name;
    }
    EXPECT_THAT(device.log(), testing::ElementsAre("D/libTAVI: Error!! should never get here"));
}

TEST(NoDriver, TheStandInAnswersZeroAsAFloatToo) {
    EXPECT_EQ(TAVI::Prototype<float(float)>::cast(TAVI::addressOf(TAVI_noop))(1), 0);
}

}  // namespace
