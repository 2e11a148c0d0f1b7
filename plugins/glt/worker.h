#pragma once

#include <pthread.h>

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
#include "plugins/glt/action_memory.h"
#include "plugins/glt/worker_progress.h"

// A thread that runs, in order, the actions that one other thread, its owner, posts.
//
// Who calls what:
//  - The owner, the thread that made the worker, posts, waits, takes scratch memory and charges
//    heap memory. Every member is the owner's unless it says otherwise.
//  - The worker's thread runs threadLoop(), and in it every action's exec() and destructor, the
//    swap markers and Handover::last_on_worker. It reports its read position as it goes.
//  - Any thread may ask the worker to end and wait for that (terminal(), awaitEnd()); one thread
//    at a time may then join it. The plugin does so at exit and when the owner's thread ends.
//
// Posting takes no lock and publishes at once, but wakes the worker only from its sleep. The
// worker's thread is in one of four phases:
//  - running: it runs what is published, and after a batch that the owner waited for it spins a
//    moment for the next one, since waited calls come in bursts;
//  - napping: it ran dry, and waits a millisecond for a post or a call to update_queue(), so that a
//    busy owner feeds it in batches without paying for wake-ups;
//  - sleeping: a second nap, and then a wait without limit; a post now wakes it;
//  - ended: it has run what was posted before terminal(), and its thread is gone. Then the
//    owner takes over (Handover::first_on_owner) and runs actions within the call that posts them.
// A worker that has no thread starts ended.
//
// A waiting owner waits for the read position (TAVI::glt::ReadPosition): it spins while the queue
// is short; behind a longer one it sleeps by a timer of its own until a little before the worker is
// foreseen to reach it, and polls then, where it waits for the whole queue; and then it sleeps
// until the worker reports that the position has been reached, or that it has ended.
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

    using Handover = TAVI::glt::ThreadHandover::Hooks;

    static constexpr size_t kMaxScratch = size_t{8} << 10;
    // Twice this is the most that queued actions hold on the heap.
    static constexpr size_t kMaxHeapBlock = TAVI::glt::HeapBudget::kMostPerRun;

    TAVI_EXPORT GLTWorker();
    explicit GLTWorker(Handover handover_hooks);
    // Runs what is queued, ends the thread and joins it.
    TAVI_EXPORT ~GLTWorker();

    GLTWorker(const GLTWorker&) = delete;
    GLTWorker& operator=(const GLTWorker&) = delete;

    // False when the system had no thread to give.
    bool started() const { return has_thread; }

    // Posting and waiting.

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
        if (void* block = chunks.take(size, alignment)) [[likely]] {
            return block;
        }
        enterNextChunk();
        return chunks.takeFirst(size, alignment);
    }

    // Declares heap memory that the next action will hold. Blocks while the queue holds too much.
    void chargeHeap(size_t size);

    // Ending, from any thread.

    // Asks the worker to run what is posted by now, and to end.
    TAVI_EXPORT void terminal();
    // After terminal(): whether the worker ended within the limit.
    bool awaitEnd(std::chrono::seconds limit);
    // For one thread at a time, after terminal().
    TAVI_EXPORT void join();

    // The body of the worker's thread.
    TAVI_EXPORT void threadLoop();

private:
    static constexpr size_t kRingSize = 16384;
    static_assert(kMaxScratch <= TAVI::glt::ScratchChunks::kChunkSize);
    static constexpr size_t kApart = TAVI::platform::kCacheLineSeparation;

    // Positions count actions from the start, and never wrap.
    using Position = TAVI::glt::QueuePosition;

    enum class Phase : uint8_t { running, napping, sleeping, ended };

    struct alignas(kApart) Ring {
        BaseGLTAction* slots[kRingSize];
    };

    void push(BaseGLTAction* action) {
        if (head - tail_seen == kRingSize - 1) [[unlikely]] {
            awaitRoom();
        }
        BaseGLTAction*& slot = ring->slots[head % kRingSize];
        slot = action;
        TAVI::platform::prefetchForWrite(reinterpret_cast<uintptr_t>(&slot) +
                                         TAVI::glt::kPrefetchDistance);
        published.store(++head, std::memory_order_release);
        // The processor may still read the phase before the store is seen: the worker's second nap
        // (kNap) allows for it, which is cheaper than a fence at every post.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (phase.load(std::memory_order_relaxed) >= Phase::sleeping) [[unlikely]] {
            update_queue();
        }
    }

    void callAndWait(void (*function)(void*), void* argument);
    void enterNextChunk();
    void awaitRoom();
    void awaitTail(Position target, TAVI::glt::WorkPace* pace = nullptr);
    void takeOver();

    // On the worker; runPublished() also on the owner that has taken over.
    bool runPublished();
    bool hasWork() const;
    void rest();
    void announceEnd();

    // Fixed from construction on.
    const std::unique_ptr<Ring> ring;
    TAVI::glt::ThreadHandover handover;
    const bool may_spin = TAVI::platform::hasSeveralCores();
    // For waits for the whole queue.
    TAVI::glt::WorkPace answer_pace;
    bool has_thread = false;
    pthread_t thread = {};

    // The owner's alone.
    alignas(kApart) Position head = 0;
    Position tail_seen = 0;
    TAVI::glt::ScratchChunks chunks;
    TAVI::glt::HeapBudget heap;
    bool joined = false;

    alignas(kApart) std::atomic<Position> published = 0;  // written at every post
    TAVI::glt::ReadPosition read_position;

    // Read at every post, and written only around a rest or a wait.
    alignas(kApart) std::atomic<Phase> phase = Phase::running;  // written under queue_mutex
    std::atomic<bool> kicked = false;                           // by update_queue()
    std::atomic<bool> waiter = false;
    std::atomic<bool> exiting = false;

    alignas(kApart) std::mutex queue_mutex;
    std::condition_variable queue_cv;  // wakes the worker

    std::mutex swap_mutex;
    std::condition_variable swap_cv;
    std::atomic<int> pending_swaps = 0;
};
