#include "core/egl_debug.h"

#include <string_view>
#include <utility>

namespace TAVI {
namespace {

using Procedure = __eglMustCastToProperFunctionPointerType;

// Where the driver's messages on this thread go: null to the program at once.
constinit thread_local void* collecting = nullptr;
constinit thread_local bool discarding = false;
// What the program labelled this thread with.
constinit thread_local EGLLabelKHR thread_label = nullptr;

constinit std::atomic<EGLDEBUGPROCKHR> program_callback = nullptr;
// Serialises the program's changes, so that the driver's callback and ours stay one pair.
constinit std::mutex control_mutex;

constinit std::atomic<PFNEGLDEBUGMESSAGECONTROLKHRPROC> driver_control = nullptr;
constinit std::atomic<PFNEGLQUERYDEBUGKHRPROC> driver_query = nullptr;
constinit std::atomic<PFNEGLLABELOBJECTKHRPROC> next_label = nullptr;

// The driver then calls the relay wherever it raises a message; without a callback, nowhere.
EGLint EGLAPIENTRY debugMessageControl(EGLDEBUGPROCKHR aCallback, const EGLAttrib* aAttribs) {
    const std::lock_guard lock(control_mutex);
    const EGLDEBUGPROCKHR relay = aCallback ? EglMessages::Relay : nullptr;
    const EGLint result = driver_control.load(std::memory_order_relaxed)(relay, aAttribs);
    if (result == EGL_SUCCESS) program_callback.store(aCallback, std::memory_order_release);
    return result;
}

EGLBoolean EGLAPIENTRY queryDebug(EGLint aAttribute, EGLAttrib* aValue) {
    const EGLBoolean answered = driver_query.load(std::memory_order_relaxed)(aAttribute, aValue);
    if (answered && aValue && aAttribute == EGL_DEBUG_CALLBACK_KHR) {
        *aValue = reinterpret_cast<EGLAttrib>(program_callback.load(std::memory_order_acquire));
    }
    return answered;
}

// The driver keeps the label too, for the messages that it raises on this thread.
EGLint EGLAPIENTRY labelObject(EGLDisplay aDisplay, EGLenum aType, EGLObjectKHR aObject,
                               EGLLabelKHR aLabel) {
    const EGLint result =
        next_label.load(std::memory_order_relaxed)(aDisplay, aType, aObject, aLabel);
    if (result == EGL_SUCCESS && aType == EGL_OBJECT_THREAD_KHR) thread_label = aLabel;
    return result;
}

template <class Function>
Procedure keep(std::atomic<Function>& aDriver, Procedure aFunction, Function aOwn) {
    aDriver.store(reinterpret_cast<Function>(aFunction), std::memory_order_relaxed);
    return reinterpret_cast<Procedure>(aOwn);
}

}  // namespace

void EglMessages::CollectOnThisThread(EglMessages* aMessages) {
    collecting = aMessages ? &aMessages->mEngine : nullptr;
    discarding = false;
}

void EglMessages::DiscardOnThisThread() {
    collecting = nullptr;
    discarding = true;
}

EglMessages::Own::Own() : mCollecting(collecting), mDiscarding(discarding) {
    discarding = true;
}

EglMessages::Own::~Own() {
    collecting = mCollecting;
    discarding = mDiscarding;
}

// The texts are the driver's only for the call.
void EGLAPIENTRY EglMessages::Relay(EGLenum aError, const char* aCommand, EGLint aType,
                                    EGLLabelKHR aThreadLabel, EGLLabelKHR aObjectLabel,
                                    const char* aText) {
    if (discarding) return;
    auto* const inbox = static_cast<Inbox*>(collecting);
    if (!inbox) {
        const EGLDEBUGPROCKHR callback = program_callback.load(std::memory_order_acquire);
        if (callback) callback(aError, aCommand, aType, aThreadLabel, aObjectLabel, aText);
        return;
    }
    inbox->Add({.error = aError,
                .command = aCommand ? aCommand : "",
                .type = aType,
                .thread_label = aThreadLabel,
                .object_label = aObjectLabel,
                .text = aText ? aText : "",
                .has_command = aCommand != nullptr,
                .has_text = aText != nullptr,
                .raised_elsewhere = inbox->IsElsewhere()});
}

void EglMessages::Report(const Message& aMessage) {
    const EGLDEBUGPROCKHR callback = program_callback.load(std::memory_order_acquire);
    if (!callback) return;
    callback(aMessage.error, aMessage.has_command ? aMessage.command.c_str() : nullptr,
             aMessage.type, aMessage.raised_elsewhere ? thread_label : aMessage.thread_label,
             aMessage.object_label, aMessage.has_text ? aMessage.text.c_str() : nullptr);
}

EglMessages::Call::Call(EglMessages& aMessages)
    : mMessages(aMessages),
      mBefore(static_cast<Inbox*>(std::exchange(collecting, &aMessages.mHere))) {}

// A callback that makes EGL calls of its own collects and hands over their messages itself.
EglMessages::Call::~Call() {
    collecting = mBefore;
    mMessages.Deliver();
}

void EglMessages::Deliver() {
    for (Inbox* inbox : {&mEngine, &mHere}) {
        if (!inbox->MayHaveAny()) continue;
        for (const Message& message : inbox->Take()) Report(message);
    }
}

EglMessages::Mark EglMessages::MarkNow() {
    return {mHere.Size(), mEngine.Size()};
}

void EglMessages::KeepOnlyAnswer(Mark aMark, EGLint aError) {
    size_t here = mHere.Size();
    size_t engine = mEngine.Size();
    if (aError != EGL_SUCCESS) {
        here = mHere.FindLast(aMark.here, aError);
        if (here == mHere.Size()) engine = mEngine.FindLast(aMark.engine, aError);
    }
    mHere.Trim(aMark.here, here);
    mEngine.Trim(aMark.engine, engine);
}

void EglMessages::Inbox::Add(Message aMessage) {
    const std::lock_guard lock(mMutex);
    mMessages.push_back(std::move(aMessage));
    mAny.store(true, std::memory_order_relaxed);
}

std::vector<EglMessages::Message> EglMessages::Inbox::Take() {
    const std::lock_guard lock(mMutex);
    mAny.store(false, std::memory_order_relaxed);
    return std::exchange(mMessages, {});
}

// An inbox that seems empty is: a message that the caller must count or drop was added before the
// caller could have seen what the call answered. Most calls raise none, and the lock's line would
// travel between the two threads at every binding.
size_t EglMessages::Inbox::Size() {
    if (!MayHaveAny()) return 0;
    const std::lock_guard lock(mMutex);
    return mMessages.size();
}

void EglMessages::Inbox::Trim(size_t aFrom, size_t aKept) {
    if (!MayHaveAny()) return;
    const std::lock_guard lock(mMutex);
    if (aFrom >= mMessages.size()) return;
    if (aKept >= aFrom && aKept < mMessages.size()) {
        if (aKept != aFrom) mMessages[aFrom] = std::move(mMessages[aKept]);
        ++aFrom;
    }
    mMessages.resize(aFrom);
    mAny.store(!mMessages.empty(), std::memory_order_relaxed);
}

size_t EglMessages::Inbox::FindLast(size_t aFrom, EGLint aError) {
    const std::lock_guard lock(mMutex);
    if (aFrom >= mMessages.size()) return mMessages.size();
    for (size_t at = mMessages.size(); at-- > aFrom;) {
        if (mMessages[at].error == static_cast<EGLenum>(aError)) return at;
    }
    return mMessages.size() - 1;
}

Procedure eglDebugFunction(const char* aName, Procedure aFunction) {
    if (!aName || !aFunction) return aFunction;
    const std::string_view name = aName;
    if (name == "eglDebugMessageControlKHR") {
        return keep(driver_control, aFunction, debugMessageControl);
    }
    if (name == "eglQueryDebugKHR") return keep(driver_query, aFunction, queryDebug);
    if (name == "eglLabelObjectKHR") return keep(next_label, aFunction, labelObject);
    return aFunction;
}

}  // namespace TAVI
