#include <algorithm>

#include "plugins/glt20/state/state.h"

namespace GLT20::Sorrelby {

State::Verdict State::SetFramebufferBinding(GLenum aTarget, GLuint aFramebuffer) {
    const std::shared_ptr<FramebufferData>& framebuffer = mFramebuffers.Get(aFramebuffer);
    if (aTarget == GL_FRAMEBUFFER || aTarget == GL_DRAW_FRAMEBUFFER) mDrawFramebuffer = framebuffer;
    if (aTarget == GL_FRAMEBUFFER || aTarget == GL_READ_FRAMEBUFFER) mReadFramebuffer = framebuffer;
    const bool takes =
        (aTarget == GL_FRAMEBUFFER && mVersion >= 20) ||
        ((aTarget == GL_DRAW_FRAMEBUFFER || aTarget == GL_READ_FRAMEBUFFER) && mVersion >= 30);
    return takes ? Verdict::kAccepted : Verdict::kUnknown;
}

GLuint State::GetFramebufferBinding(GLenum aTarget) const {
    return (aTarget == GL_READ_FRAMEBUFFER ? mReadFramebuffer : mDrawFramebuffer)->mName;
}

void State::RemoveFramebuffers(const std::vector<std::shared_ptr<FramebufferData>>& aFramebuffers) {
    for (const std::shared_ptr<FramebufferData>& framebuffer : aFramebuffers) {
        if (framebuffer == mDrawFramebuffer) SetFramebufferBinding(GL_DRAW_FRAMEBUFFER, 0);
        if (framebuffer == mReadFramebuffer) SetFramebufferBinding(GL_READ_FRAMEBUFFER, 0);
    }
}

// A framebuffer object reads from one of its colour attachments, the default one from its back
// buffer; either may read nothing. A context has at least four attachments, and more only the
// driver knows of. What GL refuses leaves the read buffer as it was.
void State::SetReadBuffer(GLenum aMode) {
    constexpr GLuint kSureAttachments = 4;
    constexpr GLuint kMostAttachments = 32;
    const bool is_default = mReadFramebuffer->mName == 0;
    const GLuint attachment = aMode - GL_COLOR_ATTACHMENT0;
    std::optional<GLenum>& read_buffer = mReadFramebuffer->mReadBuffer;
    const bool is_sure =
        aMode == GL_NONE || (is_default ? aMode == GL_BACK : attachment < kSureAttachments);
    if (is_sure) {
        read_buffer = aMode;
    } else if (!is_default && attachment < kMostAttachments) {
        read_buffer.reset();
    }
}

void State::SetFramebufferTexture(GLuint aTexture) const {
    if (const TextureRecord texture = mShareState->mTextures.Find(aTexture)) {
        texture->mAttached = true;
    }
}

void State::SetRenderbufferBinding(GLuint aRenderbuffer) {
    mRenderbufferBinding = mShareState->mRenderbuffers.Get(aRenderbuffer, 0);
}

void State::RemoveRenderbuffers(const std::vector<ObjectRecord>& aRenderbuffers) {
    if (std::count(aRenderbuffers.begin(), aRenderbuffers.end(), mRenderbufferBinding) != 0) {
        mRenderbufferBinding = {};
    }
}

}  // namespace GLT20::Sorrelby
