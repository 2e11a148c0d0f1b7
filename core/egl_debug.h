#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tables/khronos.h"

// The driver's EGL debug output, for application threads whose calls an engine makes elsewhere.
//
// The driver calls back on the thread that makes the failing call, which under an engine is often
// the engine's thread, with that thread's label. The program's callback is therefore kept here, and
// the driver is given a relay instead. On an engine's thread, and on an application thread while
// one of its EGL calls is inside the engine, the relay keeps a copy of each message in the
// application thread's EglMessages; the engine hands them to the program's callback on that
// thread, with its label, when the call ends. On any other thread the relay calls the program's
// callback at once, as the driver would have.
namespace TAVI {

class EglMessages {
    class Inbox;

public:
    // On the engine's thread that works for the owner of `aMessages`: from now on, what the driver
    // raises on the calling thread goes there. Null gives the program's callback the messages
    // again.
    static void CollectOnThisThread(EglMessages* aMessages);
    // The same for the engine's own calls that no program made: their messages are dropped.
    static void DiscardOnThisThread();

    // Around a driver call that the engine makes of its own accord, on any thread: the program
    // made no such call, so what the driver raises for it reaches nobody.
    class Own {
    public:
        Own();
        ~Own();
        Own(const Own&) = delete;
        Own& operator=(const Own&) = delete;

    private:
        void* const mCollecting;
        const bool mDiscarding;
    };

    // The function that the driver is given in place of the program's.
    static void EGLAPIENTRY Relay(EGLenum aError, const char* aCommand, EGLint aType,
                                  EGLLabelKHR aThreadLabel, EGLLabelKHR aObjectLabel,
                                  const char* aText);

    // On the application thread, around one of its EGL calls: collects what the driver raises on
    // this thread, and at the end hands the program everything collected, the engine thread's
    // messages first, since they are of calls made before or by this one.
    class Call {
    public:
        explicit Call(EglMessages& aMessages);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        EglMessages& mMessages;
        Inbox* const mBefore;
    };

    // For a call that the engine may make more than once or undo, in one or both threads, while the
    // engine's thread is idle: the messages after a mark belong to that call alone.
    struct Mark {
        size_t here;
        size_t engine;
    };
    Mark MarkNow();
    // Of the messages since `aMark`, keeps the last one with `aError`, found on this thread or
    // else on the engine's: the one of the attempt that answered the call. None for EGL_SUCCESS.
    void KeepOnlyAnswer(Mark aMark, EGLint aError);

    // On the application thread: hands the program's callback every message collected.
    void Deliver();

private:
    struct Message {
        EGLenum error;
        std::string command;
        EGLint type;
        EGLLabelKHR thread_label;
        EGLLabelKHR object_label;
        std::string text;
        bool has_command;
        bool has_text;
        bool raised_elsewhere;  // on the engine's thread, whose label is not the application's
    };

    // One thread adds and another takes, so a message may come at any time from inside the driver.
    class Inbox {
    public:
        explicit Inbox(bool aElsewhere) : mElsewhere(aElsewhere) {}
        bool IsElsewhere() const { return mElsewhere; }
        void Add(Message aMessage);
        std::vector<Message> Take();
        size_t Size();
        // Drops those at and after `aFrom` but the one at `aKept`, if that is among them.
        void Trim(size_t aFrom, size_t aKept);
        // The last at or after `aFrom` with `aError`, else the last at or after it, else Size().
        size_t FindLast(size_t aFrom, EGLint aError);
        bool MayHaveAny() const { return mAny.load(std::memory_order_relaxed); }

    private:
        const bool mElsewhere;
        std::mutex mMutex;
        std::vector<Message> mMessages;
        std::atomic<bool> mAny = false;
    };

    static void Report(const Message& aMessage);

    Inbox mEngine{true};
    Inbox mHere{false};
};

// The layer's own function of EGL_KHR_debug for `aName`, which an engine hands out where the
// driver answered `aFunction`: the engine's function of that name, or the driver's. Any other name,
// or null, comes back as it is.
__eglMustCastToProperFunctionPointerType eglDebugFunction(
    const char* aName, __eglMustCastToProperFunctionPointerType aFunction);

}  // namespace TAVI
