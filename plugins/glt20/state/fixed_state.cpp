// Stencil, capabilities and the transform feedback binding.

#include <algorithm>

#include "plugins/glt20/log.h"
#include "plugins/glt20/state/state.h"

namespace GLT20::Sorrelby {
namespace {

// Bit i of a capability's word is its state at index i. Switching without an index writes every
// bit, and a question without an index reads bit 0.
constexpr uint64_t kAllIndices = ~uint64_t{0};
// One bit per index in a uint64_t; a shift by 64 would be undefined, so larger indices are turned
// away before any shift.
constexpr GLuint kMostIndices = 64;

bool IsStencilFunction(GLenum aFunction) {
    // The eight comparison functions have consecutive values, so a range test covers them.
    return aFunction >= GL_NEVER && aFunction <= GL_ALWAYS;
}

bool IsStencilOperation(GLenum aOperation) {
    switch (aOperation) {
        case GL_KEEP:
        case GL_ZERO:
        case GL_REPLACE:
        case GL_INCR:
        case GL_DECR:
        case GL_INVERT:
        case GL_INCR_WRAP:
        case GL_DECR_WRAP:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Before GLES 2 an extension may bring an operation, so only the driver can tell.
template <class Change>
State::Verdict State::ChangeStencil(GLenum aFace, Change aChange) {
    // The change runs before the face is judged, which is harmless: an unknown face matches
    // neither test and alters nothing. GL_FRONT_AND_BACK runs it once for each side.
    if (aFace == GL_FRONT || aFace == GL_FRONT_AND_BACK) aChange(mStencilFront);
    if (aFace == GL_BACK || aFace == GL_FRONT_AND_BACK) aChange(mStencilBack);
    const bool is_face = aFace == GL_FRONT || aFace == GL_BACK || aFace == GL_FRONT_AND_BACK;
    if (mVersion < 20) return Verdict::kUnknown;
    return is_face ? Verdict::kAccepted : Verdict::kRefused;
}

// GL refuses an unknown face, function or operation, and changes nothing.
State::Verdict State::SetStencilOp(GLenum aFace, GLenum aFail, GLenum aDepthFail,
                                   GLenum aDepthPass) {
    // All three are tested before anything is stored, so one bad operation leaves the other two
    // unchanged as well.
    if (!IsStencilOperation(aFail) || !IsStencilOperation(aDepthFail) ||
        !IsStencilOperation(aDepthPass)) {
        return mVersion < 20 ? Verdict::kUnknown : Verdict::kRefused;
    }
    return ChangeStencil(aFace, [&](Stencil& aStencil) {
        aStencil.mFail = aFail;
        aStencil.mDepthFail = aDepthFail;
        aStencil.mDepthPass = aDepthPass;
    });
}

State::Verdict State::SetStencilFunc(GLenum aFace, GLenum aFunction, GLint aReference,
                                     GLuint aMask) {
    if (!IsStencilFunction(aFunction)) return mVersion < 20 ? Verdict::kUnknown : Verdict::kRefused;
    return ChangeStencil(aFace, [&](Stencil& aStencil) {
        aStencil.mFunction = aFunction;
        aStencil.mReference = aReference;
        aStencil.mValueMask = aMask;
    });
}

State::Verdict State::SetStencilMask(GLenum aFace, GLuint aMask) {
    // Any mask is valid, so the face alone decides the verdict.
    return ChangeStencil(aFace, [&](Stencil& aStencil) { aStencil.mWriteMask = aMask; });
}

// Takes a single side, since the two may differ: GL_FRONT_AND_BACK, which the setters accept, ends
// in the check. The reference is to the live state, so later changes show through it.
const State::Stencil& State::GetStencil(GLenum aFace) const {
    if (aFace == GL_FRONT) return mStencilFront;
    if (aFace == GL_BACK) return mStencilBack;
    GLT20_CHECK(false, "Unknow aFace (0x%x).", aFace);
}

// Those that every context from GLES 2.0 on has. Of any other, only the driver knows whether it
// exists and how it starts.
std::unordered_map<GLenum, uint64_t> State::InitialEnables() {
    return {{GL_BLEND, 0},
            {GL_CULL_FACE, 0},
            {GL_DEPTH_TEST, 0},
            {GL_DITHER, kAllIndices},
            {GL_POLYGON_OFFSET_FILL, 0},
            {GL_SAMPLE_ALPHA_TO_COVERAGE, 0},
            {GL_SAMPLE_COVERAGE, 0},
            {GL_SCISSOR_TEST, 0},
            {GL_STENCIL_TEST, 0}};
}

// GetEnable answers only for what passes here. Versions are compared as major times ten plus
// minor, so 31 is GLES 3.1.
bool State::IsCoreCapability(GLenum aCapability) const {
    switch (aCapability) {
        case GL_BLEND:
        case GL_CULL_FACE:
        case GL_DEPTH_TEST:
        case GL_DITHER:
        case GL_POLYGON_OFFSET_FILL:
        case GL_SAMPLE_ALPHA_TO_COVERAGE:
        case GL_SAMPLE_COVERAGE:
        case GL_SCISSOR_TEST:
        case GL_STENCIL_TEST:
            return mVersion >= 20;
        case GL_PRIMITIVE_RESTART_FIXED_INDEX:
        case GL_RASTERIZER_DISCARD:
            return mVersion >= 30;
        case GL_SAMPLE_MASK:
            return mVersion >= 31;
        case GL_DEBUG_OUTPUT:
        case GL_DEBUG_OUTPUT_SYNCHRONOUS:
        case GL_SAMPLE_SHADING:
            return mVersion >= 32;
        default:
            return false;
    }
}

void State::SetEnable(GLenum aCapability, bool aEnable) {
    // Overwrites the whole word, and with it whatever was set for single indices. A capability not
    // met before gets its entry here.
    if (MayBeCapability(aCapability)) mEnables[aCapability] = aEnable ? kAllIndices : 0;
}

void State::SetEnable(GLenum aCapability, GLuint aIndex, bool aEnable) {
    if (aIndex >= kMostIndices || (aCapability != GL_BLEND && aCapability != GL_SCISSOR_TEST))
        return;
    uint64_t& indices = mEnables[aCapability];
    // Clears the bit, then puts the new one in: 0b1011 with index 1 switched off gives 0b1001. The
    // flag is widened before the shift, as an int could not reach the upper indices.
    indices = (indices & ~(uint64_t{1} << aIndex)) | uint64_t{aEnable} << aIndex;
}

// Unlike GetEnable, this applies no version test, and a capability without an entry counts as off.
bool State::MayBeEnabled(GLenum aCapability) const {
    const auto found = mEnables.find(aCapability);
    return found != mEnables.end() && (found->second & 1) != 0;
}

std::optional<bool> State::GetEnable(GLenum aCapability) const {
    const auto found = mEnables.find(aCapability);
    if (found == mEnables.end() || !IsCoreCapability(aCapability)) return std::nullopt;
    return (found->second & 1) != 0;
}

std::optional<bool> State::GetEnable(GLenum aCapability, GLuint aIndex) const {
    // Indexed scissor changes are recorded but not answered here. With 8 draw buffers, index 7 is
    // the last that gets an answer.
    if (aCapability != GL_BLEND || aIndex >= std::min(mMaxDrawBuffers, kMostIndices)) {
        return std::nullopt;
    }
    // The entry is read without a test for its absence, so mEnables must hold GL_BLEND from the
    // start, as InitialEnables provides.
    return (mEnables.find(GL_BLEND)->second >> aIndex & 1) != 0;
}

State::Verdict State::UseProgram(GLuint aProgram) {
    if (!mShareState->mPrograms.use(mProgram, aProgram)) return Verdict::kUnknown;
    // GL refuses to change the program while transform feedback is active and not paused. Whether
    // this call took effect is then uncertain, so neither the old name nor the new one is kept as
    // the answer.
    if (mFeedbackMayRun) {
        mShareState->mPrograms.use(mProgram, 0);
        mUseProgram.reset();
        return Verdict::kUnknown;
    }
    // Zero is a known answer even without a program record; any other name needs one.
    if (aProgram == 0 || mProgram) {
        mUseProgram = aProgram;
    } else {
        mUseProgram.reset();
    }
    const bool takes = mVersion >= 20 && mUseProgram.has_value();
    return takes ? Verdict::kAccepted : Verdict::kUnknown;
}

// An unknown name returns false and leaves the binding as it was.
bool State::SetTransformFeedbackBinding(GLuint aName) {
    if (!mTransformFeedbacks.Get(aName)) return false;
    mTransformFeedbackBinding = aName;
    return true;
}

void State::RemoveTransformFeedbacks(
    const std::vector<std::shared_ptr<TransformFeedbackData>>& aGone) {
    for (const std::shared_ptr<TransformFeedbackData>& feedback : aGone) {
        // The binding is held as a name, so it must go back to 0 here, as GL does on deletion;
        // otherwise a later object given the same name would seem bound.
        if (feedback->mName == mTransformFeedbackBinding) mTransformFeedbackBinding = 0;
    }
}

}  // namespace GLT20::Sorrelby
