// The engine's objects on the fake driver, with this file in place of the host.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "plugins/glt20/dispatcher.h"
#include "plugins/glt20/recorders/shapes.h"
#include "plugins/glt20/replay/replay.h"
#include "tests/support/device.h"
#include "tests/support/entry_points.h"
#include "tests/support/fake_driver.h"
#include "tests/support/guarded_memory.h"

constinit TAVI_plugin_t host_descriptor;
constinit bool own_tls_slot = true;

namespace {

constinit TAVI_hook_t driver = {};

// Of the engine's objects and the test, on any thread; the driver's are not seen.
constinit std::atomic<int> allocations = 0;
constinit std::atomic<int> locks = 0;

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names for --wrap
extern "C" {
TAVI_hook_t* TAVI_get_raw_ddk_hook() {
    return &driver;
}
int TAVI_register_tls() {
    return TLSHeader::kFirstPluginSlot;
}
void TAVI_unregister_tls(int) {}

#define COUNT_CALLS(counter, Result, name, params, args) \
    Result __real_##name params;                         \
    TAVI_EXPORT Result __wrap_##name params {            \
        ++counter;                                       \
        return __real_##name args;                       \
    }
COUNT_CALLS(allocations, void*, _Znwm, (size_t size), (size))
COUNT_CALLS(allocations, void*, malloc, (size_t size), (size))
COUNT_CALLS(allocations, void*, aligned_alloc, (size_t alignment, size_t size), (alignment, size))
COUNT_CALLS(locks, int, pthread_mutex_lock, (pthread_mutex_t * mutex), (mutex))
}
// NOLINTEND(bugprone-reserved-identifier)

namespace GLT20::Sorrelby {
namespace {

using test::Bits;
using Kind = test::ValueType::Kind;

#define RECORDER(name) TAVI::api::name::cast(Util::GetEglGlesAddress(#name, 1))

class Glt20Core : public testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        void* gles1 = dlopen(test::builtLibrary("libfake_gles1.so").c_str(), RTLD_NOW);
        void* gles2 = dlopen(test::builtLibrary("libfake_driver.so").c_str(), RTLD_NOW);
        const auto find = TAVI::api::eglGetProcAddress::cast(dlsym(gles2, "eglGetProcAddress"));
        for (const test::EntryPoint& entry : test::entryPoints()) {
            if (entry.list == TAVI::List::egl) {
                driver.egl[entry.index] = TAVI::addressOf(find(entry.name));
                continue;
            }
            driver.gl[0][entry.index] =
                entry.in_gles1 ? dlsym(gles1, entry.name) : TAVI::addressOf(TAVI_noop);
            driver.gl[1][entry.index] = TAVI::addressOf(find(entry.name));
        }
        static thread_local TLSHeader* word = nullptr;
        word = &header_;
        host_descriptor.tls_offset = test::toBits(&word) - test::toBits(__builtin_thread_pointer());
        ASSERT_TRUE(Util::Init());

        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        EGLContext context = RECORDER(eglCreateContext)(display_, nullptr, nullptr, version);
        ASSERT_TRUE(RECORDER(eglMakeCurrent)(display_, nullptr, nullptr, context));
    }

    void TearDown() override { Util::DeInit(); }

    // On this thread, while the back end is idle.
    static void replay(std::initializer_list<const void*> records) {
        BackendImpl::Replay(*Dispatcher::GetCurrent()->GetBackend(), records);
    }

    TLSHeader header_;
    EGLDisplay display_ = &header_;
};

// A record by the layout rule alone, without the engine's types.
std::vector<Bits> buildRecord(const test::EntryPoint& entry, const std::vector<Bits>& args,
                              Bits* result) {
    std::vector<Bits> record(88 / sizeof(Bits));
    size_t end = 0;
    const auto put = [&](Bits value, size_t size) {
        end = RoundUp(end, size) + size;
        std::memcpy(reinterpret_cast<char*>(record.data()) + end - size, &value, size);
    };
    put(str2int(entry.name), 4);
    for (const test::ValueType type : entry.signature.params) end = RoundUp(end, type.size);
    for (size_t i = 0; i < args.size(); ++i) put(args[i], entry.signature.params[i].size);
    if (entry.signature.result.kind != Kind::none) put(test::toBits(result), 8);
    return record;
}

TEST_F(Glt20Core, EveryRecordReplaysIntactInTheSelectedTable) {
    std::mt19937_64 random;
    // No exponent of all ones: a signalling NaN need not keep its bits.
    const auto valueOf = [&](test::ValueType type) -> Bits {
        return type.kind == Kind::none ? 0 : random() >> (66 - 8 * type.size) | 1;
    };
    const auto matches = [](const char* name, const char* pattern) {
        return testing::Value(name, testing::MatchesRegex(pattern));
    };
    const GLuint name = 7;
    const std::tuple generations = {Cmd_glGenFramebuffers(), Cmd_glGenQueries(),
                                    Cmd_glGenTransformFeedbacks(), Cmd_glGenVertexArrays()};

    for (const bool gles20 : {false, true}) {
        const Cmd_SetGles20 select = {{Cmd_SetGles20::kId, {gles20}}};
        replay({&select});
        // So that there is something to delete.
        std::apply(
            [&](auto... record) {
                ((record.id = record.kId, record.args = {1, const_cast<GLuint*>(&name)}), ...);
                replay({&record...});
            },
            generations);

        for (const test::EntryPoint& entry : test::entryPoints()) {
            if (entry.list == TAVI::List::gl && !gles20 && !entry.in_gles1) continue;
            SCOPED_TRACE(entry.name);
            std::vector<Bits> args;
            for (const test::ValueType type : entry.signature.params) {
                // 0 is the one name that is the same for the engine and the driver.
                const bool is_name = matches(std::string(entry.declaredParam(args.size())).c_str(),
                                             "GLuint (id|array|framebuffer)");
                args.push_back(is_name ? 0 : valueOf(type));
            }
            const bool lists_names = matches(
                entry.name, "gl(Gen|Delete)(Framebuffers|Queries|TransformFeedbacks|VertexArrays)");
            if (lists_names) args = {1, test::toBits(&name)};

            const Bits answer = valueOf(entry.signature.result);
            Bits result = 0;
            fake::clearCalls();
            fake::on(entry.name, [&](fake::Call&) { return answer; });
            replay({buildRecord(entry, args, &result).data()});
            fake::on(entry.name, {});

            const std::vector<fake::Call> calls = fake::calls();
            ASSERT_EQ(calls.size(), 1U);
            EXPECT_EQ(calls[0].name, entry.name);
            EXPECT_EQ(calls[0].from_gles1_library, entry.list == TAVI::List::gl && !gles20);
            if (lists_names) args[1] = calls[0].args[1];
            EXPECT_EQ(calls[0].args, args);
            EXPECT_EQ(result, answer);
        }
    }
}

TEST_F(Glt20Core, UnknownIdsAreSkipped) {
    const Bits unknown[] = {0, 0x12345678, Cmd_glFlush::kId + 1};
    const Bits flush = Cmd_glFlush::kId;
    fake::clearCalls();
    replay({&unknown[0], &unknown[1], &unknown[2], &flush});
    EXPECT_THAT(fake::calls(), testing::ElementsAre(testing::Field(&fake::Call::name, "glFlush")));
}

TEST_F(Glt20Core, OrdinaryRecordsTakeNoLockAndSteadyFramesAllocateNothing) {
    static const GLfloat values[1024] = {};
    fake::setRecording(false);
    GLuint buffer = 0;
    GLuint texture = 0;
    RECORDER(glGenBuffers)(1, &buffer);
    RECORDER(glGenTextures)(1, &texture);
    RECORDER(glVertexAttribPointer)(0, 4, GL_FLOAT, GL_FALSE, 0, values);
    RECORDER(glEnableVertexAttribArray)(0);

    const auto ordinaryCalls = [] {
        for (int draw = 0; draw < 100; ++draw) {
            RECORDER(glUniform4fv)(0, draw % 10 == 0 ? 256 : 1, values);
            RECORDER(glEnable)(GL_BLEND);
            RECORDER(glBindVertexArray)(0);
            RECORDER(glDrawArrays)(GL_TRIANGLES, 0, 3);
        }
        Dispatcher::GetCurrent()->GetBackend()->FlushAndWait();
    };
    for (int frame = 0; frame < 12; ++frame) {
        if (frame == 6) allocations = 0;
        locks = 0;
        ordinaryCalls();
        EXPECT_EQ(locks, 0);
        RECORDER(glBindTexture)(GL_TEXTURE_2D, frame % 2 * texture);
        RECORDER(glBindBuffer)(GL_UNIFORM_BUFFER, buffer);
        RECORDER(glBufferData)(GL_UNIFORM_BUFFER, sizeof values, values, GL_STREAM_DRAW);
        RECORDER(glBufferSubData)(GL_UNIFORM_BUFFER, 0, 64, values);
        RECORDER(eglSwapBuffers)(display_, nullptr);
        Dispatcher::GetCurrent()->GetBackend()->FlushAndWait();
    }
    EXPECT_EQ(allocations, 0);
}

TEST_F(Glt20Core, NamesWrapAtTwentyFourBitsPastThoseInUse) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__aarch64__)
    GTEST_SKIP() << "sixteen million allocations take too long here";
#endif
    auto& names = Dispatcher::GetCurrent()->GetState()->Names<GL_QUERY>();
    GLuint name = 0;
    names.Gen({&name, 1});
    do {
        names.Gen({&name, 1});
        names.Delete({&name, 1});
    } while (name != 0xFFFFFF);
    names.Gen({&name, 1});
    EXPECT_EQ(name, 2U);
}

// An object is taken to be out of use while its back end's stamp is the one at which it was first
// bound, so no back end may ever come to a stamp of another, however many there have been.
TEST_F(Glt20Core, UseStampsNeverRepeat) {
    UseStampRanges ranges;
    UseStamp last = 0;
    for (int range = 0; range <= 1 << 20; ++range) {
        const UseStamp first = ranges.Take();
        ASSERT_GT(first, last) << "range " << range;
        last = first;
    }

    fake::setRecording(false);
    Backend& backend = *Dispatcher::GetCurrent()->GetBackend();
    const std::unique_ptr<Backend> next = Backend::Start(nullptr);
    ASSERT_TRUE(next);
    const UseStamp apart = next->GetUseStamp() - backend.GetUseStamp();
    ASSERT_LT(apart, 2 * UseStampRanges::kSize);
    static_assert(Cmd_glDrawArrays::kUsesObjects);
    for (UseStamp record = 0; record < apart; ++record) {
        backend.Place<Cmd_glDrawArrays>({GL_POINTS, 0, 0});
    }
    backend.FlushAndWait();
    EXPECT_NE(backend.GetUseStamp(), next->GetUseStamp());
}

TEST(Glt20FrameMemory, ServesAroundAnOverflowAndThenFitsItsBlockToTheNeed) {
    FrameMemory arena;
    arena.Reset(1);
    auto* first = static_cast<std::byte*>(arena.Allocate(2999));
    ASSERT_NE(arena.Allocate(5000), nullptr);
    EXPECT_EQ(arena.Allocate(1000), first + 3000);
    EXPECT_EQ(arena.TotalUsed(), 9000U);
    EXPECT_EQ(arena.Kept(), 4096U + 5000);
    for (const auto& [need, block] : std::vector<std::pair<size_t, size_t>>{
             {9000, 12288}, {8193, 12288}, {4096, 4096}, {0, 4096}, {4097, 8192}}) {
        arena.Reset(need);
        EXPECT_EQ(arena.BlockSize(), block) << need;
        EXPECT_EQ(arena.Kept(), block) << need;
    }
}

TEST_F(Glt20Core, FrameMemoryFallsBackToWhatFramesNeedAfterABurst) {
    fake::setRecording(false);
    const std::vector<std::byte> large(size_t{4} << 20);
    GLuint buffer = 0;
    RECORDER(glGenBuffers)(1, &buffer);
    RECORDER(glBindBuffer)(GL_ARRAY_BUFFER, buffer);
    RECORDER(glBufferData)(GL_ARRAY_BUFFER, large.size(), nullptr, GL_STATIC_DRAW);
    // A draw keeps the buffer in use, so that its updates are copied.
    const auto frame = [&](int updates) {
        RECORDER(glDrawArrays)(GL_TRIANGLES, 0, 3);
        for (int update = 0; update < updates; ++update) {
            RECORDER(glBufferSubData)(GL_ARRAY_BUFFER, 0, large.size(), large.data());
        }
        RECORDER(eglSwapBuffers)(display_, nullptr);
    };
    const Dispatcher& dispatcher = *Dispatcher::GetCurrent();
    for (int steady = 0; steady < 10; ++steady) frame(0);
    const size_t before = dispatcher.FrameMemoryKept();

    for (int burst = 0; burst < 3; ++burst) frame(3);
    ASSERT_GE(dispatcher.FrameMemoryKept(), 3 * 3 * large.size()) << "the burst was not copied";
    int frames = 0;
    for (; frames < 1000 && dispatcher.FrameMemoryKept() > before; ++frames) frame(0);
    EXPECT_LE(frames, 200);
    allocations = 0;
    for (int steady = 0; steady < 200; ++steady) frame(0);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(dispatcher.FrameMemoryKept(), before);
}

// A call's array is copied whole and alone whatever its size and alignment: each size of the
// small copies' four block sizes, their bounds, and the library's beyond them. The source ends
// where an inaccessible page begins, so that a read past its end fails.
TEST(Glt20Recorders, ArraysAreCopiedExactlyAtEverySizeAndAlignment) {
    constexpr size_t kGuard = 40;
    for (size_t bytes = 0; bytes <= 100; ++bytes) {
        const test::GuardedMemory source(bytes);
        const std::vector<uint8_t> expected = test::GuardedMemory::pattern(0, bytes);
        for (size_t to = 0; to < 4; ++to) {
            std::array<uint8_t, 256> copy;
            copy.fill(0xEE);
            DispatcherImpl::CopyArray(copy.data() + kGuard + to, source.data(), bytes);
            for (size_t i = 0; i < copy.size(); ++i) {
                const bool inside = i >= kGuard + to && i < kGuard + to + bytes;
                ASSERT_EQ(copy[i], inside ? expected[i - kGuard - to] : 0xEE)
                    << bytes << " bytes to offset " << to << ", byte " << i;
            }
        }
    }
}

// The counts of buffers wrap in a day of a busy thread's life. A waiter for a count past the wrap
// sleeps until it is raised there, and one for a count before it does not wait.
TEST(Glt20Progress, MarksHoldAcrossTheWrapOfTheCount) {
    Progress count;
    count.Raise(0xFFFFFFF0);
    EXPECT_TRUE(count.HasReached(0xFFFFFFE0));
    EXPECT_FALSE(count.HasReached(2));
    std::thread waiter([&] {
        count.WaitFor(2);
        EXPECT_TRUE(count.HasReached(0xFFFFFFFF));
    });
    for (uint32_t value = 0xFFFFFFF1; value != 3; ++value) {
        std::this_thread::yield();
        count.Raise(value);
    }
    waiter.join();
    EXPECT_FALSE(count.HasReached(3));
}

// A waiter woken ahead of its raise polls, and sleeps again should the raise be late: it returns at
// the raise, never before, and the raise still wakes it.
TEST(Glt20Progress, AWaiterWokenAheadReturnsAtTheRaise) {
    // Alone on its core the waiter sleeps again at once, still saying so, and the loop below that
    // wakes it until it polls would never end.
    if (!TAVI::platform::hasSeveralCores()) GTEST_SKIP() << "the waiter needs a core of its own";
    Progress count;
    std::atomic<bool> returned = false;
    std::thread waiter([&] {
        count.SleepUntil(1);
        returned = true;
    });
    const auto awaitSleep = [&] {
        while (!count.IsSleepingUntil(1)) std::this_thread::yield();
    };
    awaitSleep();
    // Until it has woken: a wake-up before it is inside its sleep is lost.
    while (count.IsSleepingUntil(1)) {
        count.WakeAhead(1);
        std::this_thread::yield();
    }
    awaitSleep();
    EXPECT_FALSE(returned);
    count.Raise(1);
    waiter.join();
    EXPECT_TRUE(returned);
}

// A waiter that foresaw its wait sleeps through it by its own timer, which wake-ups ahead leave
// alone and the raise ends early; awake before the raise, it sleeps again until the raise. Either
// way it returns at the raise, and its thread keeps the timer slack that it had.
TEST(Glt20Progress, AWaiterThatForesawItsWaitReturnsAtTheRaise) {
    if (!TAVI::platform::hasSeveralCores()) GTEST_SKIP() << "alone on its core, it sleeps untimed";
    using namespace std::chrono_literals;
    using Foreseen = Progress::Foreseen;
    constexpr unsigned long kSlack = 70'000;
    struct Case {
        std::chrono::nanoseconds sleep;
        Foreseen how;
    };
    for (const Case& c : {Case{30s, Foreseen::kTooLong}, Case{1ms, Foreseen::kTooShort}}) {
        SCOPED_TRACE(testing::PrintToString(static_cast<int>(c.how)));
        Progress count;
        std::atomic<bool> returned = false;
        Foreseen how = Foreseen::kWell;
        int slack_after = 0;
        std::thread waiter([&] {
            prctl(PR_SET_TIMERSLACK, kSlack);
            how = count.SleepFor(1, c.sleep, 20us);
            slack_after = prctl(PR_GET_TIMERSLACK);
            returned = true;
        });
        if (c.how == Foreseen::kTooShort) {
            while (!count.IsSleepingUntil(1)) std::this_thread::yield();
        } else {
            const auto until = std::chrono::steady_clock::now() + 20ms;
            while (std::chrono::steady_clock::now() < until) count.WakeAhead(1);
        }
        EXPECT_FALSE(returned);
        const auto raised = std::chrono::steady_clock::now();
        count.Raise(1);
        waiter.join();
        EXPECT_LT(std::chrono::steady_clock::now() - raised, 10s);
        EXPECT_EQ(how, c.how);
        EXPECT_EQ(slack_after, static_cast<int>(kSlack));
    }
}

// Alone on its core, a waiter that is woken before its raise would only keep the raiser from
// running: it goes back to sleep at once, still saying what it sleeps for. One that polls says
// meanwhile that it does not sleep.
TEST(Glt20Progress, AWaiterAloneOnItsCoreSleepsAgainWithoutPolling) {
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    if (CPU_COUNT(&cores) < 2) GTEST_SKIP() << "the raiser needs a core of its own";
    const cpu_set_t all = cores;
    int waiter_core = 0;
    while (!CPU_ISSET(waiter_core, &cores)) ++waiter_core;
    CPU_CLR(waiter_core, &cores);
    const auto pin = [](const cpu_set_t& aCores) {
        return pthread_setaffinity_np(pthread_self(), sizeof aCores, &aCores);
    };

    Progress count;
    std::thread waiter([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(waiter_core, &one);
        EXPECT_EQ(pin(one), 0);
        count.SleepUntil(1);
    });
    // Past here a failed assertion would leave the waiter joinable.
    EXPECT_EQ(pin(cores), 0);
    while (!count.IsSleepingUntil(1)) std::this_thread::yield();
    bool polled = false;
    for (int wake = 0; wake < 50; ++wake) {
        count.WakeAhead(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (std::chrono::steady_clock::now() < until) polled |= !count.IsSleepingUntil(1);
    }
    count.Raise(1);
    waiter.join();
    ASSERT_EQ(pin(all), 0);
    EXPECT_FALSE(polled);
    EXPECT_LT(count.Lead(), 32u);
}

}  // namespace
}  // namespace GLT20::Sorrelby
