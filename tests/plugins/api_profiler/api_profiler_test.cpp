/*
 * Loads a layer with the profiler plugin, drives calls through it and judges it by what it writes
 * to the device log. Timing lines are parsed into name, milliseconds and cycles, and reading them
 * empties the log, so a later look sees just what came since. Messages about loading, slots and
 * threads are matched in the raw log instead, and have to be checked before the timings are taken.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "core/host_services.h"
#include "tests/support/sweep.h"

namespace {

using test::Layer;
using testing::AllOf;
using testing::AnyOf;
using testing::Contains;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

struct Timing {
    std::string name;
    double milliseconds;
    long long cycles;
};

// What the profiler has logged since the last look.
std::vector<Timing> takeTimings(const Layer& layer) {
    std::vector<Timing> timings;
    for (const std::string& line : layer.device.log()) {
        char name[128];
        Timing timing;
        // Other profiler lines fail the count of 3: in "init() called, ..." the name matches but
        // "takes:" does not, so sscanf returns 1. The width of 127 leaves room for the terminator
        // in name.
        if (std::sscanf(line.c_str(), "D/api_profiler: %127s takes: %lf ms, %lld cycles", name,
                        &timing.milliseconds, &timing.cycles) == 3) {
            timing.name = name;
            timings.push_back(timing);
        }
    }
    layer.device.clearLog();
    return timings;
}

void sweepExpectingOneLineEach(Layer& layer) {
    const auto check = [&](const test::SweepCase& call, const fake::Call&) {
        const std::string_view name = call.entry.name;
        if (name.starts_with("glCrop")) {
            EXPECT_THAT(takeTimings(layer), IsEmpty());
        } else {
            // Exactly one line may appear, so a call that is timed twice fails as surely as one
            // that is missed.
            EXPECT_THAT(takeTimings(layer), ElementsAre(Field(&Timing::name, name)));
        }
    };
    test::sweep(layer, {.prepare = [&](auto&) { layer.device.clearLog(); }, .check = check});
}

TEST(Profiler, PassesEveryCallOnAndLogsIt) {
    Layer layer({.plugins = {"api_profiler"}});
    // The count is part of the matched text, so this line has to change along with the number of
    // entries the profiler wraps.
    EXPECT_THAT(layer.device.log(), Contains("D/libTAVI: api_profiler load 2166 APIS."));
    // Where user mode cannot read the cycle counter the column counts ticks of a timer.
    const testing::Matcher<std::string> counter = AnyOf(
        HasSubstr("CPU cycles (PMCCNTR_EL0)"), ContainsRegex("not CPU cycles, at [1-9][0-9]* Hz$"),
        HasSubstr("time-stamp counter ticks"));
    EXPECT_THAT(
        layer.device.log(),
        Contains(AllOf(StartsWith("D/api_profiler: init() the cycles column counts "), counter))
            .Times(1));
    sweepExpectingOneLineEach(layer);
}

TEST(Profiler, WorksOnEitherSideOfTheShim) {
    const test::Setup setups[] = {
        {.plugins = {"api_profiler", "glt_shim"}},
        {.plugins = {"glt_shim", "api_profiler"}, .borrowed_word = true},
    };
    // The shim must neither swallow a timing nor add one of its own, whether it is named before or
    // after the profiler.
    for (const test::Setup& setup : setups) {
        Layer layer(setup);
        sweepExpectingOneLineEach(layer);
    }
}

TEST(Profiler, AnOuterCallsFiguresCoverANestedCall) {
    using Milliseconds = std::chrono::duration<double, std::milli>;
    const Layer layer({.plugins = {"api_profiler"}});
    layer.useNewContext();
    fake::on("glFlush", [](fake::Call&) {
        std::this_thread::sleep_for(Milliseconds(10));
        return 0;
    });
    // A counter that the last call restarted would show less for glFinish than for glFlush.
    fake::on("glFinish", [&](fake::Call&) {
        // The nested calls go through the layer and not straight to the fake driver, so the
        // profiler times them while glFinish is still open.
        layer.glFlush();
        return layer.glGetError();
    });
    layer.device.clearLog();
    const auto start = std::chrono::steady_clock::now();
    layer.glFinish();
    const Milliseconds elapsed = std::chrono::steady_clock::now() - start;

    const std::vector<Timing> timings = takeTimings(layer);
    // A line is logged when its call returns, so the inner glFlush comes first, then glGetError,
    // and the enclosing glFinish last.
    ASSERT_THAT(timings, ElementsAre(Field(&Timing::name, "glFlush"), testing::_,
                                     Field(&Timing::name, "glFinish")));
    const Timing& inner = timings.front();
    const Timing& outer = timings.back();
    // The margins are for the raw clock, whose rate is not quite that of the steady one.
    EXPECT_GT(inner.milliseconds, 9);
    EXPECT_GT(outer.milliseconds, inner.milliseconds);
    EXPECT_LT(outer.milliseconds, elapsed.count() * 1.1);
    EXPECT_GT(inner.cycles, 0);
    EXPECT_GT(outer.cycles, inner.cycles);
}

TEST(Profiler, ChoosingACounterLeavesTheApplicationsSignalsAlone) {
    // The plus turns the lambda into a plain function pointer, which the last check can compare
    // with what signal returns.
    const auto handler = +[](int) { std::abort(); };
    const auto previous = std::signal(SIGILL, handler);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGILL);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);

    const Layer layer({.plugins = {"api_profiler"}});
    EXPECT_THAT(takeTimings(layer), testing::Not(IsEmpty()));

    sigset_t after;
    // One call both lifts the block and reports the mask as it was before, which must still hold
    // SIGILL. The signal call below likewise restores the old handler and returns the one in
    // place.
    pthread_sigmask(SIG_UNBLOCK, &mask, &after);
    EXPECT_TRUE(sigismember(&after, SIGILL));
    EXPECT_EQ(std::signal(SIGILL, previous), handler);
}

TEST(Profiler, StaysOutOfAProcessThatDoesNotEnableIt) {
    const Layer layer({.plugins = {"api_profiler"}, .settings = "api_profiler=enabled"});
    // The join matters: the thread's exit work, which logs the farewell, is over before the log is
    // read.
    const auto runThread = [&] { std::thread([&] { layer.eglGetError(); }).join(); };
    const char farewell[] = "D/api_profiler: thread_deinit() called";
    runThread();
    EXPECT_THAT(layer.device.log(), Contains("D/api_profiler: init() called, my_tls_id is: 5"));
    EXPECT_THAT(layer.device.log(), Contains(farewell).Times(1));
    // This also empties the log, so the child starts without the farewell that the parent's thread
    // has left there.
    EXPECT_THAT(takeTimings(layer), IsEmpty());

    // A forked process drops the plugin altogether.
    test::inChildProcess([&] {
        runThread();
        EXPECT_THAT(layer.device.log(), testing::Not(Contains(farewell)));
        // The parent's profiler held slot 5; in the child the next to register gets that number,
        // so the slot was given back.
        EXPECT_EQ(LAYER_EXPORT(layer, TAVI_register_tls)(), 5);
    });
}

TEST(Profiler, IsNotLoadedWithoutAFreeSlot) {
    // One library under eleven names takes a slot for each.
    test::Setup setup;
    for (int i = 0; i < 11; ++i) setup.plugins.push_back("taker" + std::to_string(i));
    // The capture copies the list before the profiler is added to it, so the example library is
    // installed under the eleven other names alone.
    setup.before_load = [names = setup.plugins](test::Device& device) {
        for (const std::string& name : names) {
            device.install("/vendor/lib64/egl/" + name, "libexample_plugin.so");
        }
    };
    setup.plugins.emplace_back("api_profiler");
    const Layer layer(setup);
    EXPECT_THAT(layer.device.log(), Contains("D/api_profiler: init() called, my_tls_id is: -2"));
    EXPECT_FALSE(layer.isPluginLoaded("api_profiler"));
}

}  // namespace
