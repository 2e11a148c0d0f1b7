/*
 * Stands in for the EGL and GL driver: dispatch takes a call, holds it while a stall applies,
 * answers it by a test's handler or else by the modelled behaviour, and records it. Rules, stalls,
 * records and objects are shared under one mutex, which Locked takes, while ThreadState belongs to
 * its thread. The mutex is not recursive, so handlers, size functions and the debug callback run
 * without it and may call back into the driver. Waiting threads share one condition variable and
 * check their own condition at each wake.
 */
#include "tests/support/fake_driver.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/immortal.h"
#include "platform/process.h"
#include "platform/thread_words.h"
#include "tests/support/fake_internal.h"

namespace fake {

struct Stall::State {
    std::string name;
    // The thread that makes the stall is exempt from it, so a test can go on calling the driver
    // while another thread is held.
    pid_t owner = TAVI::platform::threadId();
    bool released = false;
    // Stays true once a call has been held, even after the release.
    bool blocked = false;
};

namespace {

struct Rules {
    bool omitted = false;
    Handler handler;
    // By argument position, the function that works out from the call how many bytes to copy.
    std::map<size_t, std::function<size_t(const Call&)>> captures;
};

struct Driver {
    std::map<std::string, Rules, std::less<>> rules;
    std::vector<std::shared_ptr<Stall::State>> stalls;
    std::vector<Call> calls;
    std::vector<std::string> foreign_word_calls;
    bool recording = true;
    Objects objects;

    // Whether contexts file exit handlers. Then also the calls that threads are inside of, by the
    // number of the call, the thread that ran the first of those handlers, and what they found.
    bool files_exit_handlers = false;
    std::map<uint64_t, std::pair<pid_t, std::string>> inside;
    uint64_t calls_begun = 0;
    std::optional<pid_t> exiting;
    std::vector<std::string> during_exit;
};

struct Shared {
    Shared();

    std::mutex mutex;
    std::condition_variable changed;
    Driver driver;
};

// Never destroyed: tests call the driver during exit().
Shared& shared() {
    static TAVI::Immortal<Shared> instance;
    return *instance;
}

Shared::Shared() {
    const auto unlock = [] { shared().mutex.unlock(); };
    // Holding the mutex across fork() means that no other thread is halfway through a change, so
    // the child gets whole data and a mutex it can unlock. The handlers call shared() only when a
    // fork happens; calling it directly in this constructor would enter the static's
    // initialization again.
    pthread_atfork([] { shared().mutex.lock(); }, unlock, unlock);
}

// A unique_lock, so that the condition variable can wait on it. A temporary Locked() keeps the
// mutex until the end of its statement, long enough to copy a returned member.
struct Locked : std::unique_lock<std::mutex> {
    Locked() : unique_lock(shared().mutex) {}
    Driver* operator->() const { return &shared().driver; }
};

// Asks for a Locked as evidence that the mutex is held. Creates the entry if the name has none.
Rules& rulesOf(const Locked& driver, std::string_view name) {
    return driver->rules[std::string(name)];
}

void waitOutStalls(Locked& driver, const Call& call) {
    // A copy, because the wait gives up the mutex and release() then erases from the driver's
    // list. A stall added meanwhile does not hold this call.
    const auto stalls = driver->stalls;
    for (const std::shared_ptr<Stall::State>& stall : stalls) {
        // A stall with an empty name holds calls of any name.
        if (stall->owner == call.thread || (!stall->name.empty() && stall->name != call.name)) {
            continue;
        }
        stall->blocked = true;
        shared().changed.notify_all();
        shared().changed.wait(driver, [&] { return stall->released; });
    }
}

// Blocks while the call is stalled, and answers how it is to be treated.
Rules admit(const Call& call) {
    Locked driver;
    waitOutStalls(driver, call);
    // Looked at after the stalls, when the call really goes ahead.
    if (TAVI::platform::threadWord(TAVI::platform::ThreadWord::driver) != ownWord()) {
        driver->foreign_word_calls.emplace_back(call.name);
    }
    const auto rules = driver->rules.find(call.name);
    // A copy, so the handler can run without the mutex even if a test replaces the rule meanwhile.
    return rules != driver->rules.end() ? rules->second : Rules();
}

// What a context's exit handler does: it notes the calls that other threads are inside of now, and
// those that they begin from now on.
void noteCallsDuringExit() {
    const Locked driver;
    // An exit handler cannot be withdrawn, so one filed before a reset() still runs and has to do
    // nothing.
    if (!driver->files_exit_handlers) return;
    const pid_t self = TAVI::platform::threadId();
    driver->exiting = self;
    // There is a handler for each context created, so a call that lasts through several of them is
    // listed as many times.
    for (const auto& [begun, call] : driver->inside) {
        if (call.first != self) driver->during_exit.push_back(call.second);
    }
}

// Answers the number of the call, or none while contexts file no exit handlers.
std::optional<uint64_t> enter(const Call& call) {
    const Locked driver;
    if (!driver->files_exit_handlers) return std::nullopt;
    std::string what = call.thread_name + ": " + std::string(call.name);
    if (driver->exiting && *driver->exiting != call.thread) driver->during_exit.push_back(what);
    const uint64_t begun = driver->calls_begun++;
    driver->inside.emplace(begun, std::pair(call.thread, std::move(what)));
    return begun;
}

void leave(const Call& call, std::optional<uint64_t> begun) {
    if (!begun) return;
    // Only a context that was really created files a handler.
    if (call.name == "eglCreateContext" && call.result != 0) std::atexit(noteCallsDuringExit);
    Locked()->inside.erase(*begun);
}

std::string threadName() {
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    return name;
}

}  // namespace

ThreadState& thisThread() {
    static thread_local ThreadState state;
    return state;
}

Context* currentContext(Objects& objects) {
    // The result points into the map, so the caller must hold the mutex for as long as it uses it.
    const auto context = objects.contexts.find(thisThread().context);
    return context != objects.contexts.end() ? &context->second : nullptr;
}

Bits dispatch(const char* name, bool from_gles1_library, Bits fallback,
              std::initializer_list<Bits> args) {
    Call call = {name,         from_gles1_library,   args, fallback, TAVI::platform::threadId(),
                 threadName(), thisThread().context, {}};
    // Before admit, so that a call held by a stall counts as one the thread is inside of.
    const std::optional<uint64_t> begun = enter(call);
    const Rules rules = admit(call);
    for (const auto& [position, size] : rules.captures) {
        if (const auto* bytes = call.arg<const uint8_t*>(position)) {
            // Copied before the handler runs, so this is the memory as the caller passed it. A
            // null pointer leaves no entry.
            call.memory[position].assign(bytes, bytes + size(call));
        }
    }
    thisThread().raised = EGL_SUCCESS;
    // Until now call.result is the fallback, which behave answers when the model has no result of
    // its own.
    const Bits result = call.result = rules.handler ? rules.handler(call) : behave(call);
    // The callback runs before the call is recorded, so whoever waitForCalls wakes for this call
    // finds it already told.
    reportRaisedError(call);
    leave(call, begun);

    const Locked driver;
    if (driver->recording) driver->calls.push_back(std::move(call));
    shared().changed.notify_all();
    return result;
}

void reportRaisedError(const Call& call) {
    // Cleared before the callback runs, so a driver call made from there starts without this
    // error.
    const EGLint error = std::exchange(thisThread().raised, EGL_SUCCESS);
    if (error == EGL_SUCCESS || !call.name.starts_with("egl")) return;
    EGLDEBUGPROCKHR callback = nullptr;
    EGLLabelKHR object_label = nullptr;
    {
        // The block ends the lock before the callback is called, since that may call the driver
        // again.
        const Locked driver;
        callback = driver->objects.debug_callback;
        const auto& labels = driver->objects.labels;
        // The object that a call names follows its display; a call of none names the display.
        for (const size_t position : {size_t{1}, size_t{0}}) {
            const auto found =
                position < call.args.size() ? labels.find(call.args[position]) : labels.end();
            if (found != labels.end()) {
                object_label = found->second;
                break;
            }
        }
    }
    // The name is one of the driver's literals, which end with a zero.
    if (callback) {
        callback(static_cast<EGLenum>(error), call.name.data(), EGL_DEBUG_MSG_ERROR_KHR,
                 thisThread().label, object_label, "refused by the fake driver");
    }
}

Bits behave(Call& call) {
    // The behaviours run with the mutex held. A handler may call behave, but not while it has a
    // Locked itself.
    const Locked driver;
    const auto behaviour = call.name.starts_with("egl") ? behaveAsEgl : behaveAsGl;
    return behaviour(driver->objects, call).value_or(call.result);
}

void fileExitHandlersWithContexts() {
    Locked()->files_exit_handlers = true;
}

std::vector<std::string> callsDuringExit() {
    return Locked()->during_exit;
}

void reset() {
    *Locked().operator->() = Driver();
    // Only the calling thread's state starts afresh; other threads keep theirs. The word below
    // becomes null to match, as ownWord() is null without a context.
    thisThread() = ThreadState();
    TAVI::platform::threadWord(TAVI::platform::ThreadWord::driver) = nullptr;
}

std::vector<Call> calls(std::string_view name) {
    const Locked driver;
    std::vector<Call> found;
    std::copy_if(driver->calls.begin(), driver->calls.end(), std::back_inserter(found),
                 [&](const Call& call) { return name.empty() || call.name == name; });
    return found;
}

Call lastCall(std::string_view name) {
    const std::vector<Call> found = calls(name);
    if (found.empty()) {
        std::fprintf(stderr, "the driver has had no call of %s\n", std::string(name).c_str());
        std::abort();
    }
    return found.back();
}

void clearCalls() {
    Locked()->calls.clear();
}

void waitForCalls(std::string_view name, size_t count) {
    Locked driver;
    // There is no time limit, and calls made while recording is off do not count.
    shared().changed.wait(driver, [&] {
        const auto named = [&](const Call& call) { return call.name == name; };
        return static_cast<size_t>(
                   std::count_if(driver->calls.begin(), driver->calls.end(), named)) >= count;
    });
}

void setRecording(bool on) {
    Locked()->recording = on;
}

void omit(std::string_view name) {
    rulesOf(Locked(), name).omitted = true;
}

bool isOmitted(std::string_view name) {
    const auto& rules = shared().driver.rules;
    const auto found = rules.find(name);
    return found != rules.end() && found->second.omitted;
}

void on(std::string_view name, Handler handler) {
    const Locked driver;
    // An empty handler brings back the modelled behaviour.
    rulesOf(driver, name).handler = std::move(handler);
}

void fail(std::string_view name, unsigned error) {
    // Runs without the mutex, like any handler, so it takes it here. A GL error goes to the
    // current context and is dropped if there is none.
    on(name, [error](const Call& call) -> Bits {
        const Locked driver;
        if (call.name.starts_with("egl")) {
            raiseEglError(static_cast<EGLint>(error));
        } else if (Context* context = currentContext(driver->objects)) {
            context->error = error;
        }
        return 0;
    });
}

void capture(std::string_view name, size_t position, std::function<size_t(const Call&)> size) {
    const Locked driver;
    auto& captures = rulesOf(driver, name).captures;
    // Erased first, so an empty size ends the capture.
    captures.erase(position);
    if (size) captures[position] = std::move(size);
}

void capture(std::string_view name, size_t position, size_t size) {
    capture(name, position, [size](const Call&) { return size; });
}

Stall::Stall(std::string_view name) : state_(std::make_shared<State>()) {
    state_->name = name;
    Locked()->stalls.push_back(state_);
}

void Stall::waitUntilBlocked() const {
    Locked driver;
    shared().changed.wait(driver, [&] { return state_->blocked; });
}

void Stall::release() {
    const Locked driver;
    // The flag frees the threads already waiting, which hold their own copy of the list; the
    // erasure spares later calls.
    state_->released = true;
    std::erase(driver->stalls, state_);
    shared().changed.notify_all();
}

std::vector<std::string> callsWithForeignWord() {
    return Locked()->foreign_word_calls;
}

// What the driver's thread word should be: the address of the thread's state while a context is
// current, otherwise null.
void* ownWord() {
    return thisThread().context != EGL_NO_CONTEXT ? &thisThread() : nullptr;
}

size_t liveContexts() {
    const Locked driver;
    const auto& contexts = driver->objects.contexts;
    // Destroyed contexts can still be in the map, so its size would be too large.
    return std::count_if(contexts.begin(), contexts.end(),
                         [](const auto& entry) { return !entry.second.destroyed; });
}

size_t liveSyncs() {
    return Locked()->objects.syncs.size();
}

pid_t threadOf(EGLContext context) {
    const Locked driver;
    const auto found = driver->objects.contexts.find(context);
    // An unknown context gives 0, which is no thread's id.
    return found != driver->objects.contexts.end() ? found->second.thread : 0;
}

}  // namespace fake
