/*
 * Gathers the debug messages that Relay receives into two inboxes, and hands them on to the
 * program's callback or keeps them in a log until TakeLog. Merge moves messages from this thread's
 * inbox to the back end's; Deliver and Collect empty both. Each inbox has its own lock, but the
 * log has none, so methods that use it must not run at the same time.
 */
#include "plugins/glt20/state/debug_output.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace GLT20::Sorrelby {

// A message beyond the limit is dropped but still counted: with a limit of 2, three calls keep two
// messages and raise mAdded by 3. Merge can thus tell that something arrived even when it was not
// kept.
void DebugOutput::Inbox::Add(Message aMessage) {
    const std::lock_guard lock(mMutex);
    if (mMessages.size() < mMostKept) mMessages.push_back(std::move(aMessage));
    ++mAdded;
}

std::vector<DebugOutput::Message> DebugOutput::Inbox::Take() {
    const std::lock_guard lock(mMutex);
    return std::exchange(mMessages, {});
}

uint64_t DebugOutput::Inbox::Added() const {
    const std::lock_guard lock(mMutex);
    return mAdded;
}

// A negative length means that the text ends with a zero.
void GL_APIENTRY DebugOutput::Relay(GLenum aSource, GLenum aType, GLuint aId, GLenum aSeverity,
                                    GLsizei aLength, const GLchar* aText, const void* aInbox) {
    std::string text;
    if (aText) text.assign(aText, aLength < 0 ? std::strlen(aText) : aLength);
    // GL passes the user parameter as const; it must be an Inbox that lives as long as the driver
    // may call this.
    static_cast<Inbox*>(const_cast<void*>(aInbox))
        ->Add({aSource, aType, aId, aSeverity, std::move(text)});
}

void DebugOutput::SetRoute(Route aRoute, GLint aMostLogged) {
    mRoute = aRoute;
    // A negative limit would turn into a huge size_t, so it becomes 0.
    mMostLogged = static_cast<size_t>(std::max(aMostLogged, 0));
    mMarked = mThisThread.Added();
    // What waits for the log is at most what it takes, however long the program does not ask.
    const std::lock_guard lock(mBackEnd.mMutex);
    mBackEnd.mMostKept = aRoute == Route::Log ? mMostLogged : SIZE_MAX;
}

// When the log is full the older messages stay and the new ones are lost. Those that fit are moved
// out, so the caller must discard the vector's contents afterwards.
void DebugOutput::AddToLog(std::vector<Message>& aMessages) {
    for (Message& message : aMessages) {
        if (mLog.size() >= mMostLogged) break;
        mLog.push_back(std::move(message));
    }
}

void DebugOutput::Deliver() {
    std::vector<Message> messages = mBackEnd.Take();
    std::vector<Message> here = mThisThread.Take();
    // This thread's messages count only if the back end has none; otherwise they are dropped.
    if (messages.empty()) messages = std::move(here);
    if (!mCallback) return AddToLog(messages);
    // No inbox lock is held here, so the callback may cause further messages without a deadlock.
    for (const Message& message : messages) {
        mCallback(message.source, message.type, message.id, message.severity,
                  static_cast<GLsizei>(message.text.size()), message.text.c_str(), mUserParam);
    }
}

// Begin notes the back end's count; a later call takes up to aCount of this thread's oldest
// messages. For Twins they are dropped if the back end has added any since: noted at 5 and now at
// 6, it has its own. The two locks are taken in turn, never together.
void DebugOutput::Merge(Mark aMark, uint32_t aCount) {
    if (aMark == Mark::Begin) {
        mAddedAtBegin = mBackEnd.Added();
        return;
    }
    std::vector<Message> taken;
    {
        const std::lock_guard lock(mThisThread.mMutex);
        std::vector<Message>& here = mThisThread.mMessages;
        const size_t count = std::min<size_t>(aCount, here.size());
        taken.assign(std::make_move_iterator(here.begin()),
                     std::make_move_iterator(here.begin() + static_cast<ptrdiff_t>(count)));
        here.erase(here.begin(), here.begin() + static_cast<ptrdiff_t>(count));
    }
    if (aMark == Mark::Twins && mBackEnd.Added() != mAddedAtBegin) return;
    const std::lock_guard lock(mBackEnd.mMutex);
    // This bypasses Add, so mAdded does not rise, but the limit still holds.
    for (Message& message : taken) {
        if (mBackEnd.mMessages.size() >= mBackEnd.mMostKept) break;
        mBackEnd.mMessages.push_back(std::move(message));
    }
}

void DebugOutput::Collect() {
    std::vector<Message> messages = mBackEnd.Take();
    AddToLog(messages);
    // Held to the end, so that no message slips in between the clearing and the mark. mAdded is
    // read directly because Added() would lock the same mutex again.
    const std::lock_guard lock(mThisThread.mMutex);
    AddToLog(mThisThread.mMessages);
    mThisThread.mMessages.clear();
    mMarked = mThisThread.mAdded;
}

// Empty when the log cannot answer. The length includes the ending zero, as in TakeLog: 4 for
// "abc", and 0 for an empty log.
std::optional<GLint> DebugOutput::AnswerAboutLog(GLenum aName) const {
    if (!KeepsLog()) return std::nullopt;
    if (aName == GL_DEBUG_LOGGED_MESSAGES) return static_cast<GLint>(mLog.size());
    if (aName == GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH) {
        return mLog.empty() ? 0 : static_cast<GLint>(mLog.front().text.size() + 1);
    }
    return std::nullopt;
}

// Each array may be null. With text, a message that does not fit ends the answer and stays.
GLuint DebugOutput::TakeLog(GLuint aCount, GLsizei aSize, GLenum* aSources, GLenum* aTypes,
                            GLuint* aIds, GLenum* aSeverities, GLsizei* aLengths, GLchar* aText) {
    GLuint taken = 0;
    size_t used = 0;
    while (taken < aCount && !mLog.empty()) {
        const Message& message = mLog.front();
        const size_t length = message.text.size() + 1;
        if (aText) {
            // Given 10 bytes, "abcd" uses 5, and "abcdef" needs 7 of the 5 left, so it stays for
            // the next call.
            if (length > static_cast<size_t>(aSize) - used) break;
            std::memcpy(aText + used, message.text.c_str(), length);
            used += length;
        }
        if (aSources) aSources[taken] = message.source;
        if (aTypes) aTypes[taken] = message.type;
        if (aIds) aIds[taken] = message.id;
        if (aSeverities) aSeverities[taken] = message.severity;
        if (aLengths) aLengths[taken] = static_cast<GLsizei>(length);
        // Comes last, since message refers to the front entry.
        mLog.pop_front();
        ++taken;
    }
    return taken;
}

}  // namespace GLT20::Sorrelby
