#include "plugins/glt/worker.h"

#include <sys/resource.h>

namespace {

using TAVI::glt::kSpin;
using TAVI::platform::spinUntil;

// The longest that posted work waits for the worker when nobody asks for it.
//
// It is also what keeps a post from being lost, so it must stay far longer than a store takes to
// leave a core: a post publishes and then reads the phase with no fence between, and the worker
// stores the phase and then reads what is published, so each may miss the other's store. rest()
// therefore naps twice before it sleeps without a limit: a post that missed `sleeping` was
// published while the worker was still awake, and the worker sees it when the second nap ends,
// since a store leaves the core within microseconds even on a loaded machine. Posts after that see
// `sleeping` and wake the worker. With a nap of microseconds, or a single nap, a post could sit
// unseen until the next one.
constexpr std::chrono::milliseconds kNap(1);
static_assert(kNap >= std::chrono::milliseconds(1), "a shorter nap needs a fence at every post");
// Reporting costs a fence; a blocked owner waits for at most this many actions too long.
constexpr uint64_t kActionsPerReport = 64;
// How often a spinning worker looks at what is published.
constexpr int kPollsPerLook = 8;
// How long the worker spins in all for the posts that follow a waited call. With kSpin, two
// surfaces' frames took 2 % longer than with no limit (18 alternating rounds) and 0.7 % longer
// than with this (10).
constexpr auto kSpinAfterWait = 4 * kSpin;

}  // namespace

GLTWorker::GLTWorker() : GLTWorker(Handover()) {}

// The ring is left uninitialised, so a thread pays only for the pages that it uses.
GLTWorker::GLTWorker(Handover handover_hooks)
    : ring(new Ring), handover(std::move(handover_hooks)) {
    const auto start = [](void* worker) -> void* {
        static_cast<GLTWorker*>(worker)->threadLoop();
        return nullptr;
    };
    has_thread = pthread_create(&thread, nullptr, start, this) == 0;
    if (!has_thread) phase = Phase::ended;
}

GLTWorker::~GLTWorker() {
    terminal();
    join();
    runPublished();
}

void GLTWorker::run(BaseGLTAction* action) {
    push(action);
}

void GLTWorker::prepare2wait() {
    waiter.store(true, std::memory_order_relaxed);
}

void GLTWorker::wait() {
    awaitTail(head, &answer_pace);
    waiter.store(false, std::memory_order_relaxed);
}

void GLTWorker::callAndWait(void (*function)(void*), void* argument) {
    prepare2wait();
    post([function, argument] { function(argument); });
    wait();
}

void GLTWorker::update_queue() {
    kicked = true;
    if (phase == Phase::running) return;

    std::unique_lock lock(queue_mutex);
    const bool has_ended = phase == Phase::ended;
    if (!has_ended) phase = Phase::running;
    lock.unlock();
    has_ended ? takeOver() : queue_cv.notify_one();
}

void GLTWorker::takeOver() {
    handover.enterOwner();
    runPublished();
}

void GLTWorker::awaitTail(Position target, TAVI::glt::WorkPace* pace) {
    if (tail_seen >= target || read_position.reached(target, tail_seen)) return;

    update_queue();
    read_position.await(
        target, tail_seen, may_spin, queue_mutex, [this] { return phase == Phase::ended; }, pace);
    if (tail_seen < target) {
        takeOver();
        tail_seen = head;
    }
}

// Waiting for more than one slot saves a wake-up at each of the following posts.
void GLTWorker::awaitRoom() {
    awaitTail(tail_seen + kRingSize / 8);
}

// What was cut from the chunk that the owner leaves serves actions up to the next one to be posted.
// Each new chunk ends the worker's nap.
void GLTWorker::enterNextChunk() {
    const Position free_at = chunks.leave(head + 1);
    update_queue();
    awaitTail(free_at);
    chunks.enter();
}

void GLTWorker::chargeHeap(size_t size) {
    if (!heap.fits(size)) {
        update_queue();
        awaitTail(heap.previousRunEnd());
        heap.beginRun(head);
    }
    heap.charge(size);
}

void GLTWorker::runSwapBuffer(BaseGLTAction* action, bool drain) {
    ++pending_swaps;
    push(action);
    post([this] {
        const std::lock_guard lock(swap_mutex);
        --pending_swaps;
        swap_cv.notify_one();
    });
    drain ? wait() : update_queue();
}

void GLTWorker::waitSwapBuffer(int n) {
    if (pending_swaps < n) return;
    {
        std::unique_lock lock(swap_mutex);
        swap_cv.wait(lock, [&] { return pending_swaps < n || phase == Phase::ended; });
    }
    if (phase == Phase::ended) takeOver();
}

void GLTWorker::terminal() {
    const std::lock_guard lock(queue_mutex);
    exiting = true;
    queue_cv.notify_one();
}

bool GLTWorker::awaitEnd(std::chrono::seconds limit) {
    if (has_thread && pthread_equal(thread, pthread_self())) return false;
    std::unique_lock lock(queue_mutex);
    return read_position.waitFor(lock, limit, [this] { return phase == Phase::ended; });
}

void GLTWorker::join() {
    if (has_thread && !std::exchange(joined, true)) pthread_join(thread, nullptr);
}

void GLTWorker::threadLoop() {
    pthread_setname_np(pthread_self(), "glt worker");
    setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + 1);

    // After a batch that the owner waited for, the owner soon posts again or waits again: the
    // worker spins a moment for either, and starts on posts as they come until it has spun for
    // kSpinAfterWait in all or the owner asks it to run. A frame posted after a binding that the
    // owner waited for, as at each switch between two surfaces, is made while it is posted rather
    // than once the swap has asked for it; an owner that posts a call now and then after a wait
    // costs the worker that much spinning at most.
    std::chrono::nanoseconds spin_left{};
    while (!exiting) {
        if (kicked) kicked = false;
        if (runPublished()) spin_left = kSpinAfterWait;
        if (may_spin && spin_left > spin_left.zero()) {
            const auto start = std::chrono::steady_clock::now();
            const bool posted = spinUntil(
                [this, polls = 0]() mutable {
                    // The owner takes the line of `published` back at its next post, so it is
                    // read at every eighth poll only.
                    return kicked.load() || (++polls % kPollsPerLook == 0 && hasWork());
                },
                spin_left);
            spin_left = posted && !kicked ? spin_left - (std::chrono::steady_clock::now() - start)
                                          : std::chrono::nanoseconds{};
        }
        if (!kicked && !hasWork()) rest();
    }
    runPublished();
    handover.leaveWorker();
    announceEnd();
}

// Answers whether the owner was waiting for the batch.
bool GLTWorker::runPublished() {
    BaseGLTAction** const slots = ring->slots;
    const Position end = published.load(std::memory_order_acquire);
    Position next = read_position.next();
    if (next == end) return false;

    for (;;) {
        BaseGLTAction* action = slots[next % kRingSize];
        action->exec();
        delete action;
        if (++next == end) break;
        if (next % kActionsPerReport == 0) read_position.report(next, queue_mutex);
    }
    const bool was_waited_for = waiter.load(std::memory_order_relaxed);
    read_position.report(end, queue_mutex);
    return was_waited_for;
}

bool GLTWorker::hasWork() const {
    return published != read_position.next();
}

// Two naps and then a sleep: why two is said at kNap.
void GLTWorker::rest() {
    std::unique_lock lock(queue_mutex);
    const auto called = [this] { return kicked || exiting || phase == Phase::running; };
    const auto nap = [&](Phase kind) {
        phase = kind;
        return queue_cv.wait_for(lock, kNap, called) || hasWork();
    };
    if (!nap(Phase::napping) && !nap(Phase::sleeping)) queue_cv.wait(lock, called);
    phase = Phase::running;
}

void GLTWorker::announceEnd() {
    const std::scoped_lock lock(queue_mutex, swap_mutex);
    phase = Phase::ended;
    read_position.wakeAll();
    swap_cv.notify_one();
}
