#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tables/khronos.h"

namespace GLT20::Sorrelby {

// The debug output of one context, whose calls reach the driver in two contexts on two threads.
//
// While debug output is on, the driver calls Relay in both contexts in place of the application's
// callback, and each context's messages wait in an inbox here, so that each message reaches the
// application once, in call order, on the thread that made the call:
//
// - Await, with synchronous output or a callback: every call of the application is awaited, and at
//   its end its messages go to the callback, or to the log kept here: what the back end raised or,
//   if nothing, what this thread raised. A call made in both contexts raises its messages in both,
//   and so they count once.
// - Log, asynchronous output without a callback: calls go their usual ways. A call that raised
//   messages on this thread is followed by a mark in the ring, and the back end, replaying it, puts
//   them after its own messages of the calls before, so that its inbox holds all in call order. A
//   question about the log first waits for the back end and takes its inbox into the log.
//
// The application thread owns it; the back end adds to the inboxes from inside the driver, and in
// the Log route replays the marks.
class DebugOutput {
public:
    struct Message {
        GLenum source;
        GLenum type;
        GLuint id;
        GLenum severity;
        std::string text;
    };

    enum class Route : uint8_t {
        Off,    // the driver has the application's callback, and keeps the log
        Await,  // relayed, at the end of each call
        Log,    // relayed, in call order by marks in the ring
    };

    // What the back end does at a mark.
    enum class Mark : uint32_t {
        Append,  // puts this thread's next messages after its own
        Begin,   // comes before the replayed half of a call made in both contexts
        Twins,   // follows it: keeps this thread's next messages only if the back end raised none
    };

    // Where the driver's messages of one context wait.
    class Inbox {
    public:
        void Add(Message aMessage);
        std::vector<Message> Take();
        // The messages that Relay has ever added, kept or not.
        uint64_t Added() const;

    private:
        friend class DebugOutput;
        mutable std::mutex mMutex;  // a message may come at any time from inside the driver
        std::vector<Message> mMessages;
        uint64_t mAdded = 0;
        // Beyond this many, a message could never find room in the log.
        size_t mMostKept = SIZE_MAX;
    };

    static void GL_APIENTRY Relay(GLenum aSource, GLenum aType, GLuint aId, GLenum aSeverity,
                                  GLsizei aLength, const GLchar* aText, const void* aInbox);

    // The application's callback, as it gave it.
    void SetCallback(GLDEBUGPROC aCallback, const void* aUserParam) {
        mCallback = aCallback;
        mUserParam = aUserParam;
    }
    GLDEBUGPROC GetCallback() const { return mCallback; }
    const void* GetUserParam() const { return mUserParam; }

    Route GetRoute() const { return mRoute; }
    // Whether the driver calls Relay.
    bool IsRelaying() const { return mRoute != Route::Off; }
    // Whether something follows each call.
    bool IsOn() const { return mRoute != Route::Off; }
    bool AwaitsEachCall() const { return mRoute == Route::Await; }
    bool IsLogging() const { return mRoute == Route::Log; }
    // `aMostLogged` is the driver's GL_MAX_DEBUG_LOGGED_MESSAGES. Whatever waited for the old route
    // has been delivered or collected.
    void SetRoute(Route aRoute, GLint aMostLogged);
    Inbox& ThisThread() { return mThisThread; }
    Inbox& BackEnd() { return mBackEnd; }

    // Await: at the end of each call, once it has been replayed.
    void Deliver();

    // Log: the messages that this thread has raised since the last mark, which the next mark
    // covers.
    uint32_t Unmarked() const { return static_cast<uint32_t>(mThisThread.Added() - mMarked); }
    // The mark is placed.
    void NoteMarked(uint32_t aCount) { mMarked += aCount; }
    // On the back end, at a mark of `aCount` messages.
    void Merge(Mark aMark, uint32_t aCount);
    // Once everything placed has been replayed: the back end's inbox, then what this thread raised
    // too late for a mark, into the log.
    void Collect();

    // The log, where this answers for it: while relaying, and while messages relayed earlier are
    // left in it.
    bool KeepsLog() const { return IsRelaying() || !mLog.empty(); }
    std::optional<GLint> AnswerAboutLog(GLenum aName) const;
    // glGetDebugMessageLog. A negative size is for the driver to refuse.
    GLuint TakeLog(GLuint aCount, GLsizei aSize, GLenum* aSources, GLenum* aTypes, GLuint* aIds,
                   GLenum* aSeverities, GLsizei* aLengths, GLchar* aText);

private:
    // The driver logs a message only while there is room, and drops it otherwise.
    void AddToLog(std::vector<Message>& aMessages);

    GLDEBUGPROC mCallback = nullptr;
    const void* mUserParam = nullptr;
    Route mRoute = Route::Off;
    size_t mMostLogged = 0;
    std::deque<Message> mLog;
    uint64_t mMarked = 0;
    Inbox mThisThread;
    Inbox mBackEnd;
    // The back end's, at the last Begin.
    uint64_t mAddedAtBegin = 0;
};

}  // namespace GLT20::Sorrelby
