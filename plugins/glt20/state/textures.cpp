/*
 * Mirrors which textures and samplers are bound to each texture unit of a context, so that
 * bindings can be answered and judged from memory. Binding a texture goes to the active unit, at a
 * slot given by the target's position in kTextureTargets, and lookups read the same slot. Units
 * are added on demand, and the active one must exist before it is indexed. Textures are held as
 * shared records and samplers by name, so their removal differs: the former also issues GL calls.
 */
#include "plugins/glt20/state/state.h"

namespace GLT20::Sorrelby {
namespace {

// The most used come first.
constexpr auto kTextureTargets =
    std::to_array<GLenum>({GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_3D,
                           GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER,
                           GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY});

// The version that first has a target; 0 for an extension's.
int TextureTargetSince(GLenum aTarget) {
    switch (aTarget) {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP:
            return 20;
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_3D:
            return 30;
        case GL_TEXTURE_2D_MULTISAMPLE:
            return 31;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        case GL_TEXTURE_BUFFER:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return 32;
        default:
            return 0;
    }
}

}  // namespace

bool State::TakesTexParameter(GLenum aTarget, GLenum aName, GLint aValue) const {
    const bool is_sampled = aTarget == GL_TEXTURE_2D || aTarget == GL_TEXTURE_CUBE_MAP ||
                            aTarget == GL_TEXTURE_3D || aTarget == GL_TEXTURE_2D_ARRAY ||
                            aTarget == GL_TEXTURE_CUBE_MAP_ARRAY;
    // Each target that passes is_sampled has a nonzero version, so the 0 for extensions cannot
    // slip through this comparison.
    if (!is_sampled || mVersion < TextureTargetSince(aTarget)) return false;
    const auto value = static_cast<GLenum>(aValue);
    switch (aName) {
        case GL_TEXTURE_MAG_FILTER:
            return value == GL_NEAREST || value == GL_LINEAR;
        case GL_TEXTURE_MIN_FILTER:
            return value == GL_NEAREST || value == GL_LINEAR ||
                   value == GL_NEAREST_MIPMAP_NEAREST || value == GL_LINEAR_MIPMAP_NEAREST ||
                   value == GL_NEAREST_MIPMAP_LINEAR || value == GL_LINEAR_MIPMAP_LINEAR;
        case GL_TEXTURE_WRAP_R:
            // The third coordinate needs version 30; from there its values are judged as those of
            // S and T are.
            if (mVersion < 30) return false;
            [[fallthrough]];
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T:
            return value == GL_CLAMP_TO_EDGE || value == GL_REPEAT || value == GL_MIRRORED_REPEAT ||
                   (value == GL_CLAMP_TO_BORDER && mVersion >= 32);
        default:
            return false;
    }
}

State::TextureUnitData& State::GetTextureUnit(GLuint aUnit) {
    // Growth may move the units, so do not keep an earlier reference across this call.
    if (aUnit >= mTextureUnits.size()) mTextureUnits.resize(aUnit + 1);
    return mTextureUnits[aUnit];
}

void State::SetActiveTextureBinding(GLenum aUnit) {
    // The subtraction is unsigned: GL_TEXTURE3 gives 3, while an enum below GL_TEXTURE0 wraps to a
    // huge number and fails the limit check.
    const GLuint unit = aUnit - GL_TEXTURE0;
    if (unit >= mMaxTextureUnit) return;
    // Called for its growth alone: the binding methods index mTextureUnits by mActiveUnit without
    // a check.
    GetTextureUnit(unit);
    mActiveUnit = unit;
}

State::Verdict State::SetTextureBinding(GLenum aTarget, GLuint aTexture, UseStamp aNow) {
    static_assert(kTextureTargets.size() == kTextureTargetCount);
    const size_t slot = IndexIn(kTextureTargets, aTarget);
    if (slot == kTextureTargets.size()) return Verdict::kUnknown;
    const int since = TextureTargetSince(aTarget);
    // The verdict does not stop the recording. In version 31, GL_TEXTURE_BUFFER (since 32) yields
    // kUnknown, yet its slot is still updated below.
    const Verdict verdict =
        since != 0 && mVersion >= since ? Verdict::kAccepted : Verdict::kUnknown;
    TextureRecord& binding = mTextureUnits[mActiveUnit].mTextureBindings[slot];
    // A deleted record does not count as a match, since its name may by now stand for another
    // texture.
    if (binding && binding->mName == aTexture && !binding->mDeleted) return verdict;

    TextureRecord texture = mShareState->mTextures.Get(aTexture, aNow);
    // The first binding fixes a texture's target; a later one to a different target leaves the
    // slot as it was.
    if (texture && texture->mTarget == GL_NONE) texture->mTarget = aTarget;
    if (texture && texture->mTarget != aTarget) return Verdict::kUnknown;
    binding = std::move(texture);
    return verdict;
}

ShareState::TextureData* State::GetTexture(GLenum aTarget) const {
    const size_t slot = IndexIn(kTextureTargets, aTarget);
    if (slot == kTextureTargets.size()) return nullptr;
    // The pointer does not own the texture.
    return mTextureUnits[mActiveUnit].mTextureBindings[slot].get();
}

GLuint State::GetTextureBinding(GLenum aTarget) const {
    const ShareState::TextureData* texture = GetTexture(aTarget);
    return texture ? texture->mName : 0;
}

void State::RemoveTextures(const Context& aContext, const std::vector<TextureRecord>& aTextures) {
    // Tracks the unit selected in the driver, while mActiveUnit stays put. With unit 0 active and
    // a texture on units 0 and 2, unit 0 is unbound without a switch, unit 2 is selected and
    // unbound, and the last line reselects the active unit.
    GLuint selected = mActiveUnit;
    for (const TextureRecord& texture : aTextures) {
        const size_t slot = IndexIn(kTextureTargets, texture->mTarget);
        // A texture that was never bound has no target and so no slot, which skips the loop.
        for (GLuint unit = 0; slot < kTextureTargets.size() && unit < mTextureUnits.size();
             ++unit) {
            TextureRecord& binding = mTextureUnits[unit].mTextureBindings[slot];
            if (binding != texture) continue;
            binding = nullptr;
            if (std::exchange(selected, unit) != unit) {
                aContext.Call<Cmd_glActiveTexture>(GL_TEXTURE0 + unit);
            }
            aContext.Call<Cmd_glBindTexture>(kTextureTargets[slot], 0);
        }
    }
    if (selected != mActiveUnit) aContext.Call<Cmd_glActiveTexture>(GetActiveTextureBinding());
}

bool State::SetSamplerBinding(GLuint aUnit, GLuint aSampler) {
    if (aSampler != 0 && !mShareState->mSamplers.Find(aSampler)) return false;
    // A unit beyond the limit is not recorded, but the result is still true: false means only an
    // unknown sampler name.
    if (aUnit < mMaxTextureUnit) GetTextureUnit(aUnit).mSamplerBinding = aSampler;
    return true;
}

void State::RemoveSamplers(const std::vector<ObjectRecord>& aSamplers) {
    for (const ObjectRecord& sampler : aSamplers) {
        for (TextureUnitData& unit : mTextureUnits) {
            if (unit.mSamplerBinding == sampler->mName) unit.mSamplerBinding = 0;
        }
    }
}

}  // namespace GLT20::Sorrelby
