// The life of a State, and what it remembers of each frame's uploads.

#include "plugins/glt20/state/state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace GLT20::Sorrelby {
namespace {

// 31 for GLES 3.1. Only from 3.0 on can a context be asked for the numbers without an error.
int VersionOf(const Context& aContext) {
    if (!aContext.IsGles20()) return 11;
    const auto* text = reinterpret_cast<const char*>(aContext.Call<Cmd_glGetString>(GL_VERSION));
    // These stand when the driver gives no string or one that does not match, so such a context
    // counts as 20.
    int major = 2;
    int minor = 0;
    if (text) std::sscanf(text, "OpenGL ES %1d.%1d", &major, &minor);
    // "OpenGL ES 3.1" gives 3 * 10 + 1 = 31.
    return major * 10 + minor;
}

// Nothing where the answer may stand for a larger mask: a GLint answer saturates.
std::optional<GLuint> InitialMask(const Context& aContext, int aVersion, GLenum aName) {
    if (aVersion >= 30) {
        GLint64 value = -1;
        aContext.Call<Cmd_glGetInteger64v>(aName, &value);
        // The 64-bit answer has room for a full mask, 4294967295. The -1 set above survives a call
        // that wrote nothing, and is turned away here.
        if (value < 0 || value > UINT32_MAX) return std::nullopt;
        return static_cast<GLuint>(value);
    }
    GLint value = -1;
    aContext.Call<Cmd_glGetIntegerv>(aName, &value);
    // A mask of 32 ones does not fit a GLint and arrives as INT32_MAX, which a mask of 31 ones
    // would give too.
    if (value < 0 || value == INT32_MAX) return std::nullopt;
    return static_cast<GLuint>(value);
}

}  // namespace

State::State(const State* aShareWith)
    : mShareState(aShareWith ? aShareWith->mShareState : std::make_shared<ShareState>()) {
    // Binding name 0 makes its record, so the getters can follow mVertexArray and the framebuffer
    // pointers without a null check.
    SetVertexArrayBinding(0);
    SetFramebufferBinding(GL_FRAMEBUFFER, 0);
    // Comes after the bind, since the read buffer is kept in the bound framebuffer's record, which
    // starts at GL_COLOR_ATTACHMENT0.
    SetReadBuffer(GL_BACK);
}

void State::Init(const Context& aContext) {
    if (std::exchange(mInitialized, true)) return;
    const int version = mVersion = VersionOf(aContext);
    // Below `aSinceVersion` the driver is not asked, as the name would raise an error there, and
    // `aBefore` is the answer.
    const auto limit = [&](GLenum aName, int aSinceVersion, GLint aBefore) -> GLuint {
        GLint value = aBefore;
        if (version >= aSinceVersion) aContext.Call<Cmd_glGetIntegerv>(aName, &value);
        return value;
    };
    const GLenum units = version < 20 ? GL_MAX_TEXTURE_UNITS : GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS;
    mMaxTextureUnit = limit(units, 0, 1);
    mMaxVertexAttribs = limit(GL_MAX_VERTEX_ATTRIBS, 20, 0);
    mMaxDrawBuffers = limit(GL_MAX_DRAW_BUFFERS, 30, 1);
    mMaxVertexAttribBindings = limit(GL_MAX_VERTEX_ATTRIB_BINDINGS, 31, 0);
    mMaxUniformBufferBindings = limit(GL_MAX_UNIFORM_BUFFER_BINDINGS, 30, 0);
    mUniformBufferAlignment = limit(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, 30, 0);
    if (version >= 20) {
        std::array<GLint, 2> dims = {0, 0};
        aContext.Call<Cmd_glGetIntegerv>(GL_MAX_VIEWPORT_DIMS, dims.data());
        // A negative answer becomes 0, which stands for none known.
        mMaxViewportWidth = std::max(dims[0], 0);
        mMaxViewportHeight = std::max(dims[1], 0);
    }
    const std::optional<GLuint> value_mask = InitialMask(aContext, version, GL_STENCIL_VALUE_MASK);
    const std::optional<GLuint> write_mask = InitialMask(aContext, version, GL_STENCIL_WRITEMASK);
    for (Stencil* stencil : {&mStencilFront, &mStencilBack}) {
        stencil->mValueMask = value_mask;
        stencil->mWriteMask = write_mask;
    }
}

bool State::CountBufferData(ShareState::BufferData& aBuffer) const {
    const bool repeats = aBuffer.mDataFrame == mFrame;
    aBuffer.mDataFrame = mFrame;
    return repeats;
}

bool State::CountBufferSubData(ShareState::BufferData& aBuffer) const {
    // A buffer never written has frame 0, and the counter starts at 2, so the difference is at
    // least 2 and its first upload is no repeat.
    const bool repeats = mFrame - aBuffer.mSubDataFrame <= 1;
    aBuffer.mSubDataFrame = mFrame;
    return repeats;
}

bool State::CountTexImageData(ShareState::TextureData& aTexture, GLint aLevel,
                              GLsizei aLevels) const {
    constexpr int kMostLevels = 32;
    // Subtracting from kMostLevels keeps the sum of two large arguments from overflowing. A range
    // outside the 32 bits is not noted at all.
    if (aLevel < 0 || aLevels < 0 || aLevels > kMostLevels - aLevel) return false;
    // Level 2 with 3 levels gives (8 - 1) << 2, bits 2 to 4. The shift is made in 64 bits because
    // `aLevels` may be 32.
    const auto levels = static_cast<uint32_t>(((uint64_t{1} << aLevels) - 1) << aLevel);
    // Bits of an older frame are dropped. The plus reads the Relaxed as a plain number, so that
    // both branches have an arithmetic type.
    const uint32_t earlier = aTexture.mImageFrame == mFrame ? +aTexture.mImageLevels : 0;
    aTexture.mImageFrame = mFrame;
    aTexture.mImageLevels = earlier | levels;
    // Levels 0 and 1 in one frame share no bit and are no repeat; level 1 once more is.
    return (earlier & levels) != 0;
}

}  // namespace GLT20::Sorrelby
