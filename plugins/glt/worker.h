#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/spin.h"
#include "platform/visibility.h"
#include "plugins/glt/action.h"

// A thread that runs, in order, the actions that one other thread, its owner, posts.
//
// Posting takes no lock and publishes at once, but wakes the worker only from its sleep. A worker
// that runs dry first naps for a millisecond, so a busy owner feeds it in batches without paying
// for wake-ups, and an idle one costs nothing.
//
// Every member is the owner's unless it says otherwise. Once the thread has ended, actions run on
// the owner, within the call that posts them.
class GLTWorker {  // NOLINT(clang-analyzer-optin.performance.Padding)
public:
    // An action that lives in the worker's scratch memory, so deleting it frees nothing.
    template <class Lambda>
    class LambdaFunctor final : public BaseGLTAction {
    public:
        explicit LambdaFunctor(Lambda&& lambda) : lambda_(std::move(lambda)) {}
        void exec() override { lambda_(); }
        static void operator delete(void* /*scratch*/) {}

    private:
        Lambda lambda_;
    };

    // Moves whatever is bound to the worker's thread over to the owner when that thread ends.
    struct Handover {
        std::function<void()> last_on_worker = [] {};
        std::function<void()> first_on_owner = [] {};
    };

    static constexpr size_t kMaxScratch = size_t{8} << 10;
    // Twice this is the most that queued actions hold on the heap.
    static constexpr size_t kMaxHeapBlock = size_t{16} << 20;

    TAVI_EXPORT GLTWorker();
    explicit GLTWorker(Handover handover_hooks);
    // Runs what is queued, ends the thread and joins it.
    TAVI_EXPORT ~GLTWorker();

    GLTWorker(const GLTWorker&) = delete;
    GLTWorker& operator=(const GLTWorker&) = delete;

    // False when the system had no thread to give.
    bool started() const { return has_thread; }

    // The body of the worker's thread.
    TAVI_EXPORT void threadLoop();

    // Posts an action and passes its ownership on. Blocks while the ring is full.
    TAVI_EXPORT void run(BaseGLTAction* action);
    // Announces a wait(). The worker then stays alert for a moment: waited calls come in bursts.
    TAVI_EXPORT void prepare2wait();
    // Returns when everything posted has run and been deleted.
    TAVI_EXPORT void wait();
    // Has the worker start on what is posted now, rather than after its nap.
    TAVI_EXPORT void update_queue();

    // Posts an action that counts as a swap; with `drain` also waits for it.
    TAVI_EXPORT void runSwapBuffer(BaseGLTAction* action, bool drain);
    // Blocks while `n` or more swaps have yet to run.
    TAVI_EXPORT void waitSwapBuffer(int n);

    // For any thread: asks the worker to run what is posted by now, and to end.
    TAVI_EXPORT void terminal();
    // For any thread, after terminal(): whether the worker ended within the limit.
    bool awaitEnd(std::chrono::seconds limit);
    // For one thread at a time, after terminal().
    TAVI_EXPORT void join();

    // An action for the next run() or runSwapBuffer().
    template <class Lambda>
    BaseGLTAction* makeAction(Lambda lambda) {
        using Action = LambdaFunctor<Lambda>;
        static_assert(sizeof(Action) <= kMaxScratch);
        return ::new (scratch(sizeof(Action), alignof(Action))) Action(std::move(lambda));
    }

    // Runs `lambda` on the worker, later.
    template <class Lambda>
    [[gnu::always_inline]] void post(Lambda lambda) {
        push(makeAction(std::move(lambda)));
    }

    // Runs `lambda` on the worker after everything posted, and answers its result.
    template <class Lambda>
    auto call(Lambda lambda) {
        using Result = decltype(lambda());
        if constexpr (std::is_void_v<Result>) {
            callAndWait([](void* body) { (*static_cast<Lambda*>(body))(); }, &lambda);
        } else {
            Result result{};
            call([&] { result = lambda(); });
            return result;
        }
    }

    // At most kMaxScratch bytes that last until the next action to be posted has been deleted.
    void* scratch(size_t size, size_t alignment) {
        uintptr_t block = (cursor + alignment - 1) & -alignment;
        if (block + size > chunk_end) [[unlikely]] {
            block = enterNextChunk();
        }
        cursor = block + size;
        TAVI::platform::prefetchForWrite(cursor + kPrefetchDistance);
        return reinterpret_cast<void*>(block);
    }

    // Declares heap memory that the next action will hold. Blocks while the queue holds too much.
    void chargeHeap(size_t size);

private:
    static constexpr size_t kRingSize = 16384;
    // About a thousand calls fit a chunk, and each new chunk ends the worker's nap. All of them
    // together hold as many ordinary calls as the ring does.
    static constexpr size_t kChunkSize = size_t{32} << 10;
    static constexpr size_t kChunkCount = 32;
    // The worker read each line last. Taking it back lasts as long as a few dozen posts.
    static constexpr size_t kPrefetchDistance = 1024;
    static constexpr size_t kApart = TAVI::platform::kCacheLineSeparation;

    // Positions count actions from the start, and never wrap.
    using Position = uint64_t;
    static constexpr Position kNever = UINT64_MAX;

    enum class Phase : uint8_t { running, napping, sleeping, ended };

    struct alignas(kApart) Storage {
        std::byte chunks[kChunkCount][kChunkSize];
        BaseGLTAction* ring[kRingSize];
    };

    void push(BaseGLTAction* action) {
        if (head - tail_seen == kRingSize - 1) [[unlikely]] {
            awaitRoom();
        }
        BaseGLTAction*& slot = storage->ring[head % kRingSize];
        slot = action;
        TAVI::platform::prefetchForWrite(reinterpret_cast<uintptr_t>(&slot) + kPrefetchDistance);
        published.store(++head, std::memory_order_release);
        // The processor may still read the phase before the store is seen; rest() allows for it.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (phase.load(std::memory_order_relaxed) >= Phase::sleeping) [[unlikely]] {
            update_queue();
        }
    }

    void callAndWait(void (*function)(void*), void* argument);
    uintptr_t enterNextChunk();
    void awaitRoom();
    void awaitTail(Position target);
    void takeOver();

    // On the worker; runPublished() also on the owner that has taken over.
    bool runPublished();
    void reportProgress(Position position);
    bool hasWork() const;
    void rest();
    void announceEnd();

    // Fixed from construction on.
    const std::unique_ptr<Storage> storage;
    const Handover handover;
    const bool may_spin = TAVI::platform::hasSeveralCores();
    bool has_thread = false;
    pthread_t thread = {};

    // The owner's alone.
    alignas(kApart) Position head = 0;
    Position tail_seen = 0;
    uintptr_t cursor = 0;
    uintptr_t chunk_end = 0;
    size_t chunk = 0;
    std::array<Position, kChunkCount> chunk_free_at = {};
    size_t heap_charged = 0;  // since `heap_mark`
    Position heap_mark = 0;
    bool taken_over = false;
    bool joined = false;

    alignas(kApart) std::atomic<Position> published = 0;  // written at every post
    alignas(kApart) std::atomic<Position> tail = 0;       // what lies before it has been deleted

    // Read at every post, and written only around a rest or a wait.
    alignas(kApart) std::atomic<Phase> phase = Phase::running;  // written under queue_mutex
    std::atomic<bool> kicked = false;                           // by update_queue()
    std::atomic<bool> waiter = false;
    std::atomic<bool> exiting = false;
    std::atomic<Position> awaited = kNever;  // the tail for which the owner is blocked

    alignas(kApart) std::mutex queue_mutex;
    std::condition_variable queue_cv;     // wakes the worker
    std::condition_variable progress_cv;  // `awaited` is reached, or the worker has ended

    std::mutex swap_mutex;
    std::condition_variable swap_cv;
    std::atomic<int> pending_swaps = 0;
};
