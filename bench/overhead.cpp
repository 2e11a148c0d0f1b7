// The layer's own costs, above the null driver. Run by report.py, through the launcher.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bench/measure.h"
#include "platform/shared_library.h"
#include "tables/api.h"

namespace {

namespace api = TAVI::api;
using TAVI::platform::SharedLibrary;

std::atomic<bool> counting_allocations = false;
std::atomic<int64_t> allocations = 0;

// Runs inside the allocator, so it must not allocate. Both atomics are constant-initialized, so
// calls made before main find them ready.
void countAllocation() {
    if (counting_allocations.load(std::memory_order_relaxed)) ++allocations;
}

// Entry points come straight from the library, without the loader's stub in front.
template <class Entry>
typename Entry::Function* lookUp(const SharedLibrary& library) {
    const auto get_proc_address = api::eglGetProcAddress::cast(library.symbol("eglGetProcAddress"));
    return Entry::cast(TAVI::addressOf(get_proc_address(Entry::name)));
}

template <class Entry>
typename Entry::Function* layer() {
    // Never deleted, so the function pointers stay valid until the process ends. The statics exist
    // once for each Entry: its first call opens the library and looks the function up, later ones
    // return the stored pointer.
    static const auto* library = new SharedLibrary(SharedLibrary::open("libGLES_tavi.so"));
    static const auto function = lookUp<Entry>(*library);
    return function;
}

// A current context, with whichever engine is loaded at work.
class Context {
public:
    Context() {
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        layer<api::eglInitialize>()(display_, nullptr, nullptr);
        // The null driver reads none of these arguments, so the object's own address serves as the
        // config here and as the surfaces below: not null, and different for each live Context.
        context_ = layer<api::eglCreateContext>()(display_, this, EGL_NO_CONTEXT, version);
        layer<api::eglMakeCurrent>()(display_, this, this, context_);
        for (int i = 0; i < bench::kSwapsUntilThreaded; ++i) swap();

        GLuint buffer = 0;
        layer<api::glGenBuffers>()(1, &buffer);
        // With a buffer bound, the null pointer given to glVertexAttribPointer means offset 0 in
        // that buffer and not client memory.
        layer<api::glBindBuffer>()(GL_ARRAY_BUFFER, buffer);
        layer<api::glVertexAttribPointer>()(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        layer<api::glEnableVertexAttribArray>()(0);
    }

    ~Context() {
        layer<api::eglMakeCurrent>()(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        layer<api::eglDestroyContext>()(display_, context_);
    }

    void swap() { layer<api::eglSwapBuffers>()(display_, this); }

    void drawFrame() {
        const GLfloat values[64] = {};
        layer<api::glBufferData>()(GL_ARRAY_BUFFER, sizeof values, values, GL_STREAM_DRAW);
        for (int draw = 0; draw < bench::kDrawsPerFrame; ++draw) {
            layer<api::glUniform4fv>()(0, 1, values);
            layer<api::glFrontFace>()(GL_CW);
            layer<api::glDrawArrays>()(GL_TRIANGLES, 0, 3);
        }
        swap();
    }

private:
    EGLDisplay display_ = layer<api::eglGetDisplay>()(EGL_DEFAULT_DISPLAY);
    EGLContext context_;
};

void timeCalls(benchmark::State& state, api::glFrontFace::Function* function) {
    constexpr int kBatch = 1000;
    // Hides the pointer's value from the optimizer, so each call stays an indirect one. An
    // iteration is one call, while the benchmark's loop check runs once per 1000.
    benchmark::DoNotOptimize(function);
    while (state.KeepRunningBatch(kBatch)) {
        for (int i = 0; i < kBatch; ++i) function(GL_CW);
    }
    state.counters["calls_per_second"] = {static_cast<double>(state.iterations()),
                                          benchmark::Counter::kIsRate};
}

void bare_call(benchmark::State& state) {
    const SharedLibrary driver = SharedLibrary::open("libGLES_qvx.so");
    timeCalls(state, lookUp<api::glFrontFace>(driver));
}
BENCHMARK(bare_call);

void call(benchmark::State& state) {
    // The benchmark library runs this function on each of its threads, so four threads have four
    // contexts: one context can be current on only one thread at a time.
    const Context context;
    timeCalls(state, layer<api::glFrontFace>());
}
BENCHMARK(call)->UseRealTime()->Threads(1)->Threads(4);

void bare_thread(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) std::thread([] {}).join();
}
BENCHMARK(bare_thread)->UseRealTime();

void thread_with_first_call(benchmark::State& state) {
    // Looked up before the loop, so that opening the library is not timed. What this takes beyond
    // bare_thread is what a first call into the layer adds to a thread's life.
    const auto get_error = layer<api::eglGetError>();
    for ([[maybe_unused]] auto _ : state) std::thread(get_error).join();
}
BENCHMARK(thread_with_first_call)->UseRealTime();

// Counts what every thread allocates, once the engine's memory has grown to what a frame needs.
void steady_frame(benchmark::State& state) {
    Context context;
    for (int frame = 0; frame < 50; ++frame) context.drawFrame();
    allocations = 0;
    for ([[maybe_unused]] auto _ : state) {
        // Counting is on only during the frame, which leaves out what the benchmark loop
        // allocates. The counter is an average: 200 allocations over the 100 frames show as 2.
        counting_allocations = true;
        context.drawFrame();
        counting_allocations = false;
    }
    state.counters["allocations"] = {static_cast<double>(allocations),
                                     benchmark::Counter::kAvgIterations};
}
BENCHMARK(steady_frame)->Iterations(100);

void idle(benchmark::State& state) {
    using namespace std::chrono_literals;
    Context context;
    context.drawFrame();
    std::this_thread::sleep_for(50ms);  // for the engine to finish that frame
    const double before = bench::otherThreadsSeconds();
    for ([[maybe_unused]] auto _ : state) std::this_thread::sleep_for(250ms);
    // Processor time over elapsed time: 5 ms used by the other threads during the 250 ms sleep
    // show as 0.02.
    state.counters["busy"] = {bench::otherThreadsSeconds() - before, benchmark::Counter::kIsRate};
}
BENCHMARK(idle)->UseRealTime()->Iterations(1);

}  // namespace

// The C library's allocator, counted. operator new ends in these.
#pragma GCC visibility push(default)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

// Defined in the program with default visibility, so that the libraries it loads can resolve to
// this malloc too. free is not replaced: the blocks are the C library's own.
void* malloc(size_t size) noexcept {
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    countAllocation();
    return __libc_realloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    // Counted in aligned_alloc; counting here as well would make it two.
    return aligned_alloc(alignment, size);
}
}
#pragma GCC visibility pop

BENCHMARK_MAIN();
