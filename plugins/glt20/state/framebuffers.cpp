#include <algorithm>

#include "plugins/glt20/state/state.h"

namespace GLT20::Sorrelby {

void State::SetFramebufferBinding(GLenum aTarget, GLuint aFramebuffer) {
    const std::shared_ptr<FramebufferData>& framebuffer = mFramebuffers.Get(aFramebuffer);
    if (aTarget == GL_FRAMEBUFFER || aTarget == GL_DRAW_FRAMEBUFFER) mDrawFramebuffer = framebuffer;
    if (aTarget == GL_FRAMEBUFFER || aTarget == GL_READ_FRAMEBUFFER) mReadFramebuffer = framebuffer;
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
