#include "plugins/glt20/recorders/textures.h"

namespace GLT20::Sorrelby::DispatcherImpl {

// The faces of a cube map are not targets of the mirror, and so have no texture here.
ShareState::TextureData* DirectUploadCandidate(Dispatcher& aDispatcher, GLenum aTarget) {
    if (aTarget == GL_TEXTURE_CUBE_MAP) return nullptr;
    ShareState::TextureData* texture = aDispatcher.GetState()->GetTexture(aTarget);
    return texture && !texture->mAttached && !texture->mDeleted ? texture : nullptr;
}

// Nothing else ever flushes the second context, and a fence that is not flushed may never signal.
EGLSyncKHR CreateUploadFence(Dispatcher& aDispatcher) {
    EGLSyncKHR fence = KeepingEglError(aDispatcher, [&] {
        const TAVI::EglMessages::Own own;
        return aDispatcher.Call<Cmd_eglCreateSyncKHR>(aDispatcher.CurrentDisplay(),
                                                      EGL_SYNC_FENCE_KHR, nullptr);
    });
    if (fence) {
        aDispatcher.Call<Cmd_glFlush>();
    } else {
        aDispatcher.Call<Cmd_glFinish>();
    }
    return fence;
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
