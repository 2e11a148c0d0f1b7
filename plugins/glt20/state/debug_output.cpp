#include "plugins/glt20/state/debug_output.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace GLT20::Sorrelby {

void DebugOutput::Inbox::Add(Message aMessage) {
    const std::lock_guard lock(mMutex);
    mMessages.push_back(std::move(aMessage));
}

std::vector<DebugOutput::Message> DebugOutput::Inbox::Take() {
    const std::lock_guard lock(mMutex);
    return std::exchange(mMessages, {});
}

// A negative length means that the text ends with a zero.
void GL_APIENTRY DebugOutput::Relay(GLenum aSource, GLenum aType, GLuint aId, GLenum aSeverity,
                                    GLsizei aLength, const GLchar* aText, const void* aInbox) {
    std::string text;
    if (aText) text.assign(aText, aLength < 0 ? std::strlen(aText) : aLength);
    static_cast<Inbox*>(const_cast<void*>(aInbox))
        ->Add({aSource, aType, aId, aSeverity, std::move(text)});
}

void DebugOutput::SetRelaying(bool aRelaying, GLint aMostLogged) {
    mRelaying = aRelaying;
    mMostLogged = static_cast<size_t>(std::max(aMostLogged, 0));
}

void DebugOutput::Deliver() {
    std::vector<Message> messages = mBackEnd.Take();
    std::vector<Message> here = mThisThread.Take();
    if (messages.empty()) messages = std::move(here);
    for (Message& message : messages) {
        if (mCallback) {
            mCallback(message.source, message.type, message.id, message.severity,
                      static_cast<GLsizei>(message.text.size()), message.text.c_str(), mUserParam);
        } else if (mLog.size() < mMostLogged) {
            mLog.push_back(std::move(message));
        }
    }
}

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
            if (length > static_cast<size_t>(aSize) - used) break;
            std::memcpy(aText + used, message.text.c_str(), length);
            used += length;
        }
        if (aSources) aSources[taken] = message.source;
        if (aTypes) aTypes[taken] = message.type;
        if (aIds) aIds[taken] = message.id;
        if (aSeverities) aSeverities[taken] = message.severity;
        if (aLengths) aLengths[taken] = static_cast<GLsizei>(length);
        mLog.pop_front();
        ++taken;
    }
    return taken;
}

}  // namespace GLT20::Sorrelby
