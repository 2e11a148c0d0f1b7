#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tables/khronos.h"

namespace GLT20::Sorrelby {

// The debug output of one context, whose calls reach the driver in two contexts on two threads.
//
// While synchronous output is on, it relays: the driver calls Relay in both contexts in place of
// the application's callback, and every call of the application is awaited. At the end of each
// call the application thread hands what that call raised to the application's callback, or to the
// log kept here: what the back end raised or, if nothing, what this thread raised. A call made in
// both contexts raises its messages in both, and so they count once.
//
// Asynchronous output with a callback goes straight to the callback, on either thread. Each call is
// then handed to the back end as it ends, so that its messages come soon.
//
// The application thread owns it; the back end only adds to its inbox, from inside the driver.
class DebugOutput {
public:
    struct Message {
        GLenum source;
        GLenum type;
        GLuint id;
        GLenum severity;
        std::string text;
    };

    // Where the driver's messages of one context wait for the end of the call.
    class Inbox {
    public:
        void Add(Message aMessage);
        std::vector<Message> Take();

    private:
        std::mutex mMutex;  // a message may come at any time from inside the driver
        std::vector<Message> mMessages;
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

    bool IsRelaying() const { return mRelaying; }
    bool HandsOverEachCall() const { return mHandsOverEachCall; }
    void SetHandsOverEachCall(bool aHandsOver) { mHandsOverEachCall = aHandsOver; }
    // `aMostLogged` is the driver's GL_MAX_DEBUG_LOGGED_MESSAGES.
    void SetRelaying(bool aRelaying, GLint aMostLogged);
    Inbox& ThisThread() { return mThisThread; }
    Inbox& BackEnd() { return mBackEnd; }

    // At the end of each call while relaying.
    void Deliver();

    // The log, where this answers for it: while relaying, and while messages relayed earlier are
    // left in it.
    bool KeepsLog() const { return mRelaying || !mLog.empty(); }
    std::optional<GLint> AnswerAboutLog(GLenum aName) const;
    // glGetDebugMessageLog. A negative size is for the driver to refuse.
    GLuint TakeLog(GLuint aCount, GLsizei aSize, GLenum* aSources, GLenum* aTypes, GLuint* aIds,
                   GLenum* aSeverities, GLsizei* aLengths, GLchar* aText);

private:
    GLDEBUGPROC mCallback = nullptr;
    const void* mUserParam = nullptr;
    bool mRelaying = false;
    bool mHandsOverEachCall = false;
    size_t mMostLogged = 0;
    std::deque<Message> mLog;
    Inbox mThisThread;
    Inbox mBackEnd;
};

}  // namespace GLT20::Sorrelby
