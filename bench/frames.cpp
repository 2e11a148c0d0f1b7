// Whole frames on Mesa: an ordinary EGL program, which report.py runs bare and through the layer.
// BENCH_WORK in the environment is how many steps of arithmetic stand between two draws.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "platform/spin.h"
#include "tests/support/headless_egl.h"

namespace {

using bench::kDrawsPerFrame;

// Wholly outside the viewport, so that the driver's work is the calls' and not the pixels'.
constexpr GLfloat kClippedTriangle[] = {2, 2, 3, 2, 2, 3};
constexpr int kFramesPerRun = 20;
// Shorter frames run more often, so that each run takes about as long as one of full frames: a
// run of a few milliseconds is mostly the engines settling in.
constexpr int kUpdateFramesPerRun = 10 * kFramesPerRun;
constexpr int kSmallFramesPerRun = 25 * kFramesPerRun;
constexpr int kCheapFramesPerRun = 25 * kFramesPerRun;
constexpr int kQueryFramesPerRun = 400 * kFramesPerRun;

// On some machines a thread that has just begun to work without a break takes twice its time for
// some tens of milliseconds, alone on its core, before it runs at its own speed: an engine's back
// end, which waits between the steps of the setup, would begin so with the measured frames. Every
// run first makes frames for a tenth of a second, `step` at a time.
template <class Run>
void settle(const Run& run, int step) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    do {
        run(step);
    } while (std::chrono::steady_clock::now() < until);
}

// Each step waits for the last, so that its time does not depend on what surrounds it.
[[gnu::noinline]] void calculate(int steps) {
    static uint64_t value = 1;
    uint64_t x = value;
    for (int i = 0; i < steps; ++i) x = (x ^ (x >> 7)) * 0x9E3779B97F4A7C15;
    benchmark::DoNotOptimize(value = x);
}

class Scene {
public:
    Scene() {
        const GLuint program = TAVI::test::buildProgram(
            "#version 300 es\n"
            "layout(location = 0) in vec2 position; uniform vec4 shift;"
            "void main() { gl_Position = vec4(position, 0, 1) + shift; }",
            "#version 300 es\n"
            "out lowp vec4 color; void main() { color = vec4(1); }");
        glUseProgram(program);
        shift_ = glGetUniformLocation(program, "shift");
        glGenBuffers(1, &buffer_);
        useBuffer();
        glBufferData(GL_ARRAY_BUFFER, sizeof kClippedTriangle, kClippedTriangle, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kTextureSize, kTextureSize);
    }

    void swap() const { context_.swap(); }

    // Returns once the driver has run every call so far.
    static void drain() {
        GLuint pixel;
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    }

    void draws() const {
        for (int i = 0; i < kDrawsPerFrame; ++i) draw(i, 0);
    }

    // More queries in a frame than glt tolerates in threaded mode.
    void drawsAndSomeQueries() const {
        for (int i = 0; i < 16; ++i) query();
        draws();
    }

    void queryAfterEachCall() const {
        for (int i = 0; i < kDrawsPerFrame / 5; ++i) {
            glFrontFace(i % 2 ? GL_CW : GL_CCW);
            query();
        }
    }

    // A fence in the middle of each frame, behind the draws that read one part of a ring of
    // buffers, and a wait for the fence of three frames before, ahead of writing that part again.
    void drawsAndAFence() const {
        GLsync& fence = fences_[frame_++ % fences_.size()];
        if (fence) {
            glClientWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
            glDeleteSync(fence);
        }
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            if (i == kDrawsPerFrame / 2) fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            draw(i, 0);
        }
    }

    // Tiles of a texture updated between draws, as a glyph cache or a tiled video frame does.
    void textureUpdates() const {
        bindTexture();
        for (int i = 0; i < kTextureUpdatesPerFrame; ++i) {
            updateTile(i, tile_.data());
            draw(i, 0);
        }
    }

    // One of two surfaces that one thread draws, each with a context of its own.
    void smallFrame() const {
        makeCurrent();
        for (int i = 0; i < kSmallFrameDraws; ++i) draw(i, 0);
    }

    // The steps of the frames above, for a thread that makes them for another.
    static constexpr int kTextureUpdatesPerFrame = 300;
    static constexpr int kSmallFrameDraws = kDrawsPerFrame / 50;
    static constexpr size_t kTileBytes = 32 * 32 * 4;
    void makeCurrent() const { context_.makeCurrent(); }
    void bindTexture() const { glBindTexture(GL_TEXTURE_2D, texture_); }
    void updateTile(int number, const void* pixels) const {
        constexpr int kTilesInARow = kTextureSize / kTileSize;
        const int tile = number % (kTilesInARow * kTilesInARow);
        glTexSubImage2D(GL_TEXTURE_2D, 0, tile % kTilesInARow * kTileSize,
                        tile / kTilesInARow * kTileSize, kTileSize, kTileSize, GL_RGBA,
                        GL_UNSIGNED_BYTE, pixels);
    }

    void draw(int number, GLint first) const {
        if (work_ != 0) calculate(work_);
        const Shift shift = shiftOf(number);
        glUniform4fv(shift_, 1, shift.data());
        glFrontFace(frontFaceOf(number));
        glDrawArrays(GL_TRIANGLES, first, 3);
    }
    // What a draw's calls are given, for a thread that makes them one at a time.
    using Shift = std::array<GLfloat, 4>;
    static Shift shiftOf(int number) { return {static_cast<GLfloat>(number), 0, 0, 0}; }
    static GLenum frontFaceOf(int number) { return number % 2 ? GL_CW : GL_CCW; }
    void setShift(const GLfloat* shift) const { glUniform4fv(shift_, 1, shift); }

    // The driver sees at once that nothing changes.
    void cheapCalls() const {
        for (int i = 0; i < 10 * kDrawsPerFrame; ++i) glFrontFace(GL_CW);
    }

    // Half the draws from a buffer that is filled as the frame goes, half from client memory.
    void streaming() const {
        constexpr int kHalf = kDrawsPerFrame / 2;
        constexpr GLsizeiptr kSize = sizeof kClippedTriangle;
        useBuffer();
        glBufferData(GL_ARRAY_BUFFER, kHalf * kSize, nullptr, GL_STREAM_DRAW);
        for (int i = 0; i < kHalf; ++i) {
            glBufferSubData(GL_ARRAY_BUFFER, i * kSize, kSize, kClippedTriangle);
            draw(i, 3 * i);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kClippedTriangle);
        for (int i = 0; i < kHalf; ++i) draw(i, 0);
    }

private:
    static void query() {
        GLint mode;
        glGetIntegerv(GL_FRONT_FACE, &mode);
    }

    void useBuffer() const {
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }

    static constexpr int kTextureSize = 256;
    static constexpr int kTileSize = 32;
    static_assert(kTileBytes == kTileSize * kTileSize * sizeof(uint32_t));

    TAVI::test::HeadlessContext context_{3};
    mutable std::array<GLsync, 3> fences_ = {};
    mutable size_t frame_ = 0;
    const std::vector<uint32_t> tile_ = std::vector<uint32_t>(kTileSize * kTileSize, 0xFF00FF00);
    GLuint texture_ = 0;
    const int work_ = std::getenv("BENCH_WORK") ? std::atoi(std::getenv("BENCH_WORK")) : 0;
    GLint shift_;
    GLuint buffer_;
};

// Reports the wall-clock time of a frame, and the processor time of this thread and of the others.
void frames(benchmark::State& state, void (Scene::*frame)() const) {
    const Scene scene;
    const auto run = [&](int count) {
        for (int i = 0; i < count; ++i) {
            (scene.*frame)();
            scene.swap();
        }
        Scene::drain();
    };
    for (int i = 0; i < bench::kSwapsUntilThreaded; ++i) scene.swap();
    settle(run, 5);

    const double others_before = bench::otherThreadsSeconds();
    while (state.KeepRunningBatch(kFramesPerRun)) run(kFramesPerRun);
    state.counters["other_threads"] = {(bench::otherThreadsSeconds() - others_before) * 1e9,
                                       benchmark::Counter::kAvgIterations};
}
BENCHMARK_CAPTURE(frames, draws, &Scene::draws)->Iterations(kFramesPerRun);
BENCHMARK_CAPTURE(frames, some_queries, &Scene::drawsAndSomeQueries)->Iterations(kFramesPerRun);
BENCHMARK_CAPTURE(frames, all_queries, &Scene::queryAfterEachCall)->Iterations(kQueryFramesPerRun);
BENCHMARK_CAPTURE(frames, cheap_calls, &Scene::cheapCalls)->Iterations(kCheapFramesPerRun);
BENCHMARK_CAPTURE(frames, streaming, &Scene::streaming)->Iterations(kFramesPerRun);
BENCHMARK_CAPTURE(frames, fences, &Scene::drawsAndAFence)->Iterations(kFramesPerRun);
BENCHMARK_CAPTURE(frames, texture_updates, &Scene::textureUpdates)->Iterations(kUpdateFramesPerRun);

// Two surfaces, each with its context and each swapped every frame, as a program with two windows
// draws them.
void two_surfaces(benchmark::State& state) {
    const Scene first;
    const Scene second;
    const auto run = [&](int count) {
        for (int i = 0; i < count; ++i) {
            for (const Scene* scene : {&first, &second}) {
                scene->smallFrame();
                scene->swap();
            }
        }
        Scene::drain();
    };
    run(bench::kSwapsUntilThreaded);
    settle(run, 10);
    const double others_before = bench::otherThreadsSeconds();
    while (state.KeepRunningBatch(kFramesPerRun)) run(kFramesPerRun);
    state.counters["other_threads"] = {(bench::otherThreadsSeconds() - others_before) * 1e9,
                                       benchmark::Counter::kAvgIterations};
}
BENCHMARK(two_surfaces)->Iterations(kSmallFramesPerRun);

// The least that making a frame's calls on another thread costs, whatever an engine records or
// keeps: the calling thread writes each call as an entry of 24 bytes into a ring, and each tile
// into a copy of its own, and hands them over 32 at a time; the other thread, which holds the
// contexts, makes the calls, and fetches each tile ahead. Neither thread sleeps, and nothing is
// checked or answered. Run bare, it is the floor of the engines' rows of the same frames.
class HandOver {
public:
    enum class Step : uint32_t {
        kMakeCurrent,
        kBindTexture,
        kUpdateTile,
        kShift,
        kFrontFace,
        kDraw,
        kSwap,
        kDrain,
    };

    explicit HandOver(int scenes) : thread_([this, scenes] { makeCalls(scenes); }) {
        while (!ready_.load(std::memory_order_acquire)) TAVI::platform::relaxCore();
    }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
    ~HandOver() {
        finish();
        stop_ = true;
        thread_.join();
    }

    // `number` is the scene's for kMakeCurrent, the front face's for kFrontFace, and that of the
    // tile otherwise.
    void add(Step step, uint32_t number = 0) {
        ring_[reserve() % kRing] = {step, number, {}};
        handOverEvery(kStepsInAHandOver);
    }
    void setShift(const Scene::Shift& shift) {
        ring_[reserve() % kRing] = {Step::kShift, 0, {.shift = shift}};
        handOverEvery(kStepsInAHandOver);
    }
    void updateTile(int number, const void* pixels) {
        const uint64_t index = reserve() % kRing;
        std::memcpy(tiles_[index].data(), pixels, Scene::kTileBytes);
        ring_[index] = {Step::kUpdateTile, static_cast<uint32_t>(number), {tiles_[index].data()}};
        handOverEvery(kStepsInAHandOver);
    }
    void draw(int number) {
        setShift(Scene::shiftOf(number));
        add(Step::kFrontFace, Scene::frontFaceOf(number));
        add(Step::kDraw);
    }
    // Returns once the other thread has made every call so far.
    void finish() {
        handOverEvery(1);
        while (made_.value.load(std::memory_order_acquire) != written_) {
            TAVI::platform::relaxCore();
        }
    }

private:
    struct Entry {
        Step step;
        uint32_t number;
        union {
            const void* tile;
            Scene::Shift shift;
        };
    };
    struct alignas(128) Count {
        std::atomic<uint64_t> value = 0;
    };
    // A batch, as an engine's buffer of records is, but a short one: the other thread starts on a
    // frame soon after its first calls.
    static constexpr uint64_t kStepsInAHandOver = 32;
    static constexpr uint64_t kRing = 1024;

    // Waits for room, and answers the step's number. Each step has a tile of its own.
    uint64_t reserve() {
        while (written_ - made_.value.load(std::memory_order_acquire) >= kRing) {
            TAVI::platform::relaxCore();
        }
        return written_++;
    }
    void handOverEvery(uint64_t steps) {
        if (written_ % steps == 0) handed_.value.store(written_, std::memory_order_release);
    }

    // A tile comes from the calling thread's core. Read only when its call is made, it comes a line
    // at a time; the other thread asks for all of it while it makes the calls of the draw before,
    // as an engine that copies the tiles can.
    static constexpr uint64_t kFetchAhead = 4;  // a draw's three calls and the update itself
    void fetchAhead(uint64_t made, uint64_t handed) const {
        if (handed - made <= kFetchAhead) return;
        const Entry& next = ring_[(made + kFetchAhead) % kRing];
        if (next.step == Step::kUpdateTile) {
            TAVI::platform::prefetchForRead(next.tile, Scene::kTileBytes);
        }
    }

    void makeCalls(int scene_count) {
        std::vector<std::unique_ptr<Scene>> scenes;
        for (int i = 0; i < scene_count; ++i) scenes.push_back(std::make_unique<Scene>());
        const Scene* scene = scenes.back().get();
        ready_.store(true, std::memory_order_release);
        for (uint64_t made = 0;;) {
            uint64_t handed;
            while ((handed = handed_.value.load(std::memory_order_acquire)) == made) {
                if (stop_) return;
                TAVI::platform::relaxCore();
            }
            for (; made != handed; ++made) {
                fetchAhead(made, handed);
                const Entry& entry = ring_[made % kRing];
                switch (entry.step) {
                    case Step::kMakeCurrent:
                        scene = scenes[entry.number].get();
                        scene->makeCurrent();
                        break;
                    case Step::kBindTexture:
                        scene->bindTexture();
                        break;
                    case Step::kUpdateTile:
                        scene->updateTile(entry.number, entry.tile);
                        break;
                    case Step::kShift:
                        scene->setShift(entry.shift.data());
                        break;
                    case Step::kFrontFace:
                        glFrontFace(entry.number);
                        break;
                    case Step::kDraw:
                        glDrawArrays(GL_TRIANGLES, 0, 3);
                        break;
                    case Step::kSwap:
                        scene->swap();
                        break;
                    case Step::kDrain:
                        Scene::drain();
                        break;
                }
            }
            made_.value.store(made, std::memory_order_release);
        }
    }

    std::array<Entry, kRing> ring_;
    std::vector<std::array<std::byte, Scene::kTileBytes>> tiles_ =
        std::vector<std::array<std::byte, Scene::kTileBytes>>(kRing);
    uint64_t written_ = 0;
    Count handed_;
    Count made_;
    std::atomic<bool> ready_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

void handed_over(benchmark::State& state, int scene_count, void (*frame)(HandOver&),
                 int frames_per_run) {
    HandOver hand_over(scene_count);
    const auto run = [&](int count) {
        for (int i = 0; i < count; ++i) frame(hand_over);
        hand_over.add(HandOver::Step::kDrain);
        hand_over.finish();
    };
    settle(run, 5);
    while (state.KeepRunningBatch(frames_per_run)) run(frames_per_run);
}

void textureUpdates(HandOver& hand_over) {
    static const std::vector<uint32_t> tile(Scene::kTileBytes / sizeof(uint32_t), 0xFF00FF00);
    hand_over.add(HandOver::Step::kBindTexture);
    for (int i = 0; i < Scene::kTextureUpdatesPerFrame; ++i) {
        hand_over.updateTile(i, tile.data());
        hand_over.draw(i);
    }
    hand_over.add(HandOver::Step::kSwap);
}

// `kAnswered`: the calling thread waits at each binding until the other thread has made it, as an
// engine must that answers eglMakeCurrent with what its driver answered.
template <bool kAnswered>
void twoSurfaces(HandOver& hand_over) {
    for (int scene = 0; scene < 2; ++scene) {
        hand_over.add(HandOver::Step::kMakeCurrent, scene);
        if constexpr (kAnswered) hand_over.finish();
        for (int i = 0; i < Scene::kSmallFrameDraws; ++i) hand_over.draw(i);
        hand_over.add(HandOver::Step::kSwap);
    }
}
BENCHMARK_CAPTURE(handed_over, texture_updates, 1, textureUpdates, kUpdateFramesPerRun)
    ->Iterations(kUpdateFramesPerRun);
BENCHMARK_CAPTURE(handed_over, two_surfaces, 2, twoSurfaces<false>, kSmallFramesPerRun)
    ->Iterations(kSmallFramesPerRun);
BENCHMARK_CAPTURE(handed_over, two_surfaces_answered, 2, twoSurfaces<true>, kSmallFramesPerRun)
    ->Iterations(kSmallFramesPerRun);

// A change and then a question that an engine has to ask its driver thread, in ns a pair. No swap
// falls between the pairs, so glt stays threaded however many there are.
void round_trip(benchmark::State& state, bool ask_for_error) {
    const Scene scene;
    for (int i = 0; i < bench::kSwapsUntilThreaded; ++i) scene.swap();
    GLint mode = GL_CCW;
    GLenum error = GL_NO_ERROR;
    for ([[maybe_unused]] auto _ : state) {
        glFrontFace(mode == GL_CW ? GL_CCW : GL_CW);
        if (ask_for_error) {
            error |= glGetError();
            mode = mode == GL_CW ? GL_CCW : GL_CW;
        } else {
            glGetIntegerv(GL_FRONT_FACE, &mode);
        }
    }
    Scene::drain();
    if (error != GL_NO_ERROR || (mode != GL_CW && mode != GL_CCW)) {
        state.SkipWithError("the driver did not answer as it should");
    }
}
BENCHMARK_CAPTURE(round_trip, front_face, false)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(round_trip, error, true)->Unit(benchmark::kNanosecond);

// A change and then a question that only the driver can answer, whatever an engine keeps of the
// state: the value of a uniform.
void round_trip_uniform(benchmark::State& state) {
    const Scene scene;
    for (int i = 0; i < bench::kSwapsUntilThreaded; ++i) scene.swap();
    const GLuint program = TAVI::test::buildProgram(
        "#version 300 es\n"
        "uniform int count; void main() { gl_Position = vec4(float(count)); }",
        "#version 300 es\n"
        "out lowp vec4 color; void main() { color = vec4(1); }");
    glUseProgram(program);
    const GLint location = glGetUniformLocation(program, "count");
    GLint count = 0;
    GLint sum = 0;
    for ([[maybe_unused]] auto _ : state) {
        glUniform1i(location, count + 1);
        glGetUniformiv(program, location, &count);
        sum += 1;
    }
    Scene::drain();
    if (location < 0 || count != sum) state.SkipWithError("the driver did not answer as it should");
}
BENCHMARK(round_trip_uniform)->Unit(benchmark::kNanosecond);

// The least that an answer from another thread costs: a request and its answer, each a line of its
// own that one thread writes and the other polls, as an engine's hand-over and answer are. In ns a
// round trip, on whichever cores the host gives the two threads. Allowed two cores, the threads
// take one each: the scheduler may leave both spinning on one, and each answer then waits for a
// time slice of some milliseconds.
void request_and_answer(benchmark::State& state) {
    struct alignas(128) Line {
        std::atomic<uint64_t> value = 0;
    };
    Line request;
    Line answer;
    cpu_set_t allowed;
    const bool two_cores =
        sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 2;
    const auto take_core = [&](int which) {
        if (!two_cores) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int core = 0, seen = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &allowed) && seen++ == which) CPU_SET(core, &one);
        }
        sched_setaffinity(0, sizeof one, &one);
    };
    take_core(0);
    std::thread other([&] {
        take_core(1);
        for (uint64_t seen = 0;;) {
            uint64_t asked;
            while ((asked = request.value.load(std::memory_order_acquire)) == seen) {
                TAVI::platform::relaxCore();
            }
            if (asked == UINT64_MAX) return;
            answer.value.store(seen = asked, std::memory_order_release);
        }
    });
    uint64_t asked = 0;
    for ([[maybe_unused]] auto _ : state) {
        request.value.store(++asked, std::memory_order_release);
        while (answer.value.load(std::memory_order_acquire) != asked) TAVI::platform::relaxCore();
    }
    request.value.store(UINT64_MAX, std::memory_order_release);
    other.join();
    if (two_cores) sched_setaffinity(0, sizeof allowed, &allowed);
}
BENCHMARK(request_and_answer)->Unit(benchmark::kNanosecond);

// One step for each draw of a frame.
void arithmetic(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) calculate(kDrawsPerFrame);
}
BENCHMARK(arithmetic);

}  // namespace

BENCHMARK_MAIN();
