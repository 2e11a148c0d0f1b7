// Fixed-function state of rasterisation, blending, clears and pixel storage.

#include <cmath>
#include <initializer_list>

#include "plugins/glt20/state/state.h"

namespace GLT20::Sorrelby {
namespace {

using Verdict = State::Verdict;

// The factors of GLES 3. Others may come with an extension.
bool IsBlendFactor(GLenum aFactor) {
    switch (aFactor) {
        case GL_ZERO:
        case GL_ONE:
        case GL_SRC_COLOR:
        case GL_ONE_MINUS_SRC_COLOR:
        case GL_DST_COLOR:
        case GL_ONE_MINUS_DST_COLOR:
        case GL_SRC_ALPHA:
        case GL_ONE_MINUS_SRC_ALPHA:
        case GL_DST_ALPHA:
        case GL_ONE_MINUS_DST_ALPHA:
        case GL_CONSTANT_COLOR:
        case GL_ONE_MINUS_CONSTANT_COLOR:
        case GL_CONSTANT_ALPHA:
        case GL_ONE_MINUS_CONSTANT_ALPHA:
        case GL_SRC_ALPHA_SATURATE:
            return true;
        default:
            return false;
    }
}

bool IsBlendEquation(GLenum aMode) {
    switch (aMode) {
        case GL_FUNC_ADD:
        case GL_FUNC_SUBTRACT:
        case GL_FUNC_REVERSE_SUBTRACT:
        case GL_MIN:
        case GL_MAX:
            return true;
        default:
            return false;
    }
}

// Where a clamp to [0, 1] changes nothing. A driver may keep -0 or clamp it to 0.
bool IsUnit(GLfloat aValue) {
    return aValue >= 0 && aValue <= 1 && !std::signbit(aValue);
}

StateAnswer Units(GLfloat aFirst, GLfloat aSecond, GLfloat aThird, GLfloat aFourth) {
    if (!IsUnit(aFirst) || !IsUnit(aSecond) || !IsUnit(aThird) || !IsUnit(aFourth)) return {};
    return StateAnswer::Of(StateValue::Normalized(aFirst), StateValue::Normalized(aSecond),
                           StateValue::Normalized(aThird), StateValue::Normalized(aFourth));
}

StateAnswer Box(GLint aX, GLint aY, GLsizei aWidth, GLsizei aHeight) {
    return StateAnswer::Of(StateValue::Signed(aX), StateValue::Signed(aY),
                           StateValue::Signed(aWidth), StateValue::Signed(aHeight));
}

// A driver may keep a GLboolean other than GL_TRUE as it was given, and answer with it.
StateAnswer Flags(std::initializer_list<GLboolean> aFlags) {
    StateAnswer answer;
    for (const GLboolean flag : aFlags) {
        if (flag > GL_TRUE) return {};
        answer.mValues[answer.mCount++] = StateValue::Boolean(flag == GL_TRUE);
    }
    return answer;
}

StateAnswer Finite(GLfloat aValue) {
    if (!std::isfinite(aValue)) return {};
    return StateValue::Float(aValue);
}

// The value of a pixel-store parameter; null for any other name.
const uint32_t* PixelStoreValue(const TAVI::UnpackState& aUnpack, const TAVI::UnpackState& aPack,
                                GLenum aName) {
    // clang-format off
    switch (aName) {
        case GL_UNPACK_ALIGNMENT:    return &aUnpack.alignment;
        case GL_UNPACK_ROW_LENGTH:   return &aUnpack.row_length;
        case GL_UNPACK_SKIP_ROWS:    return &aUnpack.skip_rows;
        case GL_UNPACK_SKIP_PIXELS:  return &aUnpack.skip_pixels;
        case GL_UNPACK_IMAGE_HEIGHT: return &aUnpack.image_height;
        case GL_UNPACK_SKIP_IMAGES:  return &aUnpack.skip_images;
        case GL_PACK_ALIGNMENT:      return &aPack.alignment;
        case GL_PACK_ROW_LENGTH:     return &aPack.row_length;
        case GL_PACK_SKIP_ROWS:      return &aPack.skip_rows;
        case GL_PACK_SKIP_PIXELS:    return &aPack.skip_pixels;
        default:                     return nullptr;
    }
    // clang-format on
}

}  // namespace

// Finds a name's slot by a hash that no two of the names share: a glGet of fixed state, which a
// program may make after each call, then costs one multiply and one compare.
struct FixedIndex {
    static constexpr uint32_t kBits = 7;
    static constexpr uint32_t Hash(uint32_t aMultiplier, GLenum aName) {
        return (aName * aMultiplier) >> (32 - kBits);
    }
    uint32_t mMultiplier = 0;
    std::array<uint8_t, 1 << kBits> mSlots{};  // a name's slot and 1; 0 where none hashes
};

constexpr FixedIndex MakeFixedIndex() {
    for (uint32_t multiplier = 0x9E3779B1;; multiplier += 2) {
        FixedIndex index{multiplier};
        bool shared = false;
        for (size_t slot = 0; slot < State::kFixedNames.size() && !shared; ++slot) {
            uint8_t& entry = index.mSlots[FixedIndex::Hash(multiplier, State::kFixedNames[slot])];
            shared = entry != 0;
            entry = static_cast<uint8_t>(slot + 1);
        }
        if (!shared) return index;
    }
}

constexpr FixedIndex kFixedIndex = MakeFixedIndex();

size_t State::FixedSlot(GLenum aName) {
    const size_t entry = kFixedIndex.mSlots[FixedIndex::Hash(kFixedIndex.mMultiplier, aName)];
    return entry != 0 && kFixedNames[entry - 1] == aName ? entry - 1 : kFixedNames.size();
}

// As every context starts. The viewport and the scissor box start at the size of the first surface.
std::array<StateAnswer, State::kFixedCount> State::InitialFixed() {
    std::array<StateAnswer, kFixedCount> fixed;
    const auto set = [&](GLenum aName, const StateAnswer& aAnswer) {
        fixed[FixedSlot(aName)] = aAnswer;
    };
    const auto word = [](GLenum aValue) { return StateValue::Unsigned(aValue); };
    const StateValue on = StateValue::Boolean(true);
    set(GL_FRONT_FACE, word(GL_CCW));
    set(GL_CULL_FACE_MODE, word(GL_BACK));
    set(GL_DEPTH_FUNC, word(GL_LESS));
    set(GL_DEPTH_WRITEMASK, on);
    set(GL_COLOR_WRITEMASK, StateAnswer::Of(on, on, on, on));
    set(GL_BLEND_SRC_RGB, word(GL_ONE));
    set(GL_BLEND_DST_RGB, word(GL_ZERO));
    set(GL_BLEND_SRC_ALPHA, word(GL_ONE));
    set(GL_BLEND_DST_ALPHA, word(GL_ZERO));
    set(GL_BLEND_EQUATION_RGB, word(GL_FUNC_ADD));
    set(GL_BLEND_EQUATION_ALPHA, word(GL_FUNC_ADD));
    set(GL_BLEND_COLOR, Units(0, 0, 0, 0));
    set(GL_COLOR_CLEAR_VALUE, Units(0, 0, 0, 0));
    set(GL_DEPTH_CLEAR_VALUE, StateValue::Normalized(1));
    set(GL_DEPTH_RANGE, StateAnswer::Of(StateValue::Normalized(0), StateValue::Normalized(1)));
    set(GL_POLYGON_OFFSET_FACTOR, StateValue::Float(0));
    set(GL_POLYGON_OFFSET_UNITS, StateValue::Float(0));
    set(GL_SAMPLE_COVERAGE_VALUE, StateValue::Float(1));
    set(GL_SAMPLE_COVERAGE_INVERT, StateValue::Boolean(false));
    set(GL_LINE_WIDTH, StateValue::Float(1));
    set(GL_GENERATE_MIPMAP_HINT, word(GL_DONT_CARE));
    set(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, word(GL_DONT_CARE));
    return fixed;
}

const StateAnswer* State::GetFixed(GLenum aName, StateAnswer& aScratch) const {
    if (const size_t slot = FixedSlot(aName); slot < kFixedNames.size()) {
        return mFixed[slot].IsKnown() ? &mFixed[slot] : nullptr;
    }
    const uint32_t* pixels = PixelStoreValue(mUnpack, mPack, aName);
    if (!pixels) return nullptr;
    aScratch = StateValue::Signed(static_cast<GLint>(*pixels));
    return &aScratch;
}

// The pack parameters are kept as the unpack ones of the same names.
Verdict State::SetPixelStore(GLenum aName, GLint aValue) {
    mUnpack.store(aName, aValue);
    switch (aName) {
        case GL_PACK_ALIGNMENT:
            mPack.store(GL_UNPACK_ALIGNMENT, aValue);
            break;
        case GL_PACK_ROW_LENGTH:
            mPack.store(GL_UNPACK_ROW_LENGTH, aValue);
            break;
        case GL_PACK_SKIP_ROWS:
            mPack.store(GL_UNPACK_SKIP_ROWS, aValue);
            break;
        case GL_PACK_SKIP_PIXELS:
            mPack.store(GL_UNPACK_SKIP_PIXELS, aValue);
            break;
        default:
            break;
    }
    // Beside the two alignments, the parameters come with GLES 3.
    const bool is_alignment = aName == GL_PACK_ALIGNMENT || aName == GL_UNPACK_ALIGNMENT;
    const bool is_core = PixelStoreValue(mUnpack, mPack, aName) && (is_alignment || mVersion >= 30);
    if (!is_core || mVersion < 20) return Verdict::kUnknown;
    const bool takes =
        is_alignment ? aValue == 1 || aValue == 2 || aValue == 4 || aValue == 8 : aValue >= 0;
    return takes ? Verdict::kAccepted : Verdict::kRefused;
}

Verdict State::SetDepthMask(GLboolean aFlag) {
    return SetFixed<GL_DEPTH_WRITEMASK>(Verdict::kAccepted, Flags({aFlag}));
}

Verdict State::SetColorMask(GLboolean aRed, GLboolean aGreen, GLboolean aBlue, GLboolean aAlpha) {
    return SetFixed<GL_COLOR_WRITEMASK>(Verdict::kAccepted, Flags({aRed, aGreen, aBlue, aAlpha}));
}

Verdict State::SetBlendFunc(GLenum aSourceRgb, GLenum aDestinationRgb, GLenum aSourceAlpha,
                            GLenum aDestinationAlpha) {
    // Some drivers take GL_SRC_ALPHA_SATURATE as a destination only from GLES 3 on.
    const bool known = IsBlendFactor(aSourceRgb) && IsBlendFactor(aDestinationRgb) &&
                       IsBlendFactor(aSourceAlpha) && IsBlendFactor(aDestinationAlpha) &&
                       aDestinationRgb != GL_SRC_ALPHA_SATURATE &&
                       aDestinationAlpha != GL_SRC_ALPHA_SATURATE;
    const Verdict verdict = Judge(false, known);
    SetFixed<GL_BLEND_SRC_RGB>(verdict, StateValue::Unsigned(aSourceRgb));
    SetFixed<GL_BLEND_DST_RGB>(verdict, StateValue::Unsigned(aDestinationRgb));
    SetFixed<GL_BLEND_SRC_ALPHA>(verdict, StateValue::Unsigned(aSourceAlpha));
    return SetFixed<GL_BLEND_DST_ALPHA>(verdict, StateValue::Unsigned(aDestinationAlpha));
}

// Before GLES 3 the minimum and maximum come with an extension.
Verdict State::SetBlendEquation(GLenum aModeRgb, GLenum aModeAlpha) {
    const bool known = IsBlendEquation(aModeRgb) && IsBlendEquation(aModeAlpha) && mVersion >= 30;
    const Verdict verdict = Judge(false, known);
    SetFixed<GL_BLEND_EQUATION_RGB>(verdict, StateValue::Unsigned(aModeRgb));
    return SetFixed<GL_BLEND_EQUATION_ALPHA>(verdict, StateValue::Unsigned(aModeAlpha));
}

// The buffer may be beyond the driver's, so the verdict is the driver's.
Verdict State::SetDrawBufferState(GLuint aBuffer, GLenum aName) {
    if (aBuffer == 0) ForgetFixed(aName);
    return Verdict::kUnknown;
}

void State::ForgetFixed(GLenum aName) {
    const auto forget = [&](std::initializer_list<GLenum> aNames) {
        for (const GLenum name : aNames) mFixed[FixedSlot(name)] = {};
    };
    switch (aName) {
        case GL_BLEND_SRC_RGB:
            return forget(
                {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA});
        case GL_BLEND_EQUATION_RGB:
            return forget({GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA});
        case GL_POLYGON_OFFSET_FACTOR:
            return forget({GL_POLYGON_OFFSET_FACTOR, GL_POLYGON_OFFSET_UNITS});
        case GL_SAMPLE_COVERAGE_VALUE:
            return forget({GL_SAMPLE_COVERAGE_VALUE, GL_SAMPLE_COVERAGE_INVERT});
        default:
            return forget({aName});
    }
}

// A driver may clamp a colour or a depth to [0, 1], or keep it as given.
Verdict State::SetBlendColor(GLfloat aRed, GLfloat aGreen, GLfloat aBlue, GLfloat aAlpha) {
    return SetFixed<GL_BLEND_COLOR>(Verdict::kAccepted, Units(aRed, aGreen, aBlue, aAlpha));
}

Verdict State::SetClearColor(GLfloat aRed, GLfloat aGreen, GLfloat aBlue, GLfloat aAlpha) {
    return SetFixed<GL_COLOR_CLEAR_VALUE>(Verdict::kAccepted, Units(aRed, aGreen, aBlue, aAlpha));
}

Verdict State::SetClearDepth(GLfloat aDepth) {
    const StateAnswer answer = IsUnit(aDepth) ? StateValue::Normalized(aDepth) : StateAnswer{};
    return SetFixed<GL_DEPTH_CLEAR_VALUE>(Verdict::kAccepted, answer);
}

Verdict State::SetDepthRange(GLfloat aNear, GLfloat aFar) {
    StateAnswer answer;
    if (IsUnit(aNear) && IsUnit(aFar)) {
        answer = StateAnswer::Of(StateValue::Normalized(aNear), StateValue::Normalized(aFar));
    }
    return SetFixed<GL_DEPTH_RANGE>(Verdict::kAccepted, answer);
}

// The driver clamps the size to its limits, and may keep the corner within bounds that are at
// least twice those limits wide.
Verdict State::SetViewport(GLint aX, GLint aY, GLsizei aWidth, GLsizei aHeight) {
    const bool refused = aWidth < 0 || aHeight < 0;
    const bool within = aX >= -mMaxViewportWidth && aX < mMaxViewportWidth &&
                        aY >= -mMaxViewportHeight && aY < mMaxViewportHeight;
    StateAnswer answer;
    if (within) {
        answer =
            Box(aX, aY, std::min(aWidth, mMaxViewportWidth), std::min(aHeight, mMaxViewportHeight));
    }
    return SetFixed<GL_VIEWPORT>(Judge(refused, true), answer);
}

Verdict State::SetScissor(GLint aX, GLint aY, GLsizei aWidth, GLsizei aHeight) {
    const bool refused = aWidth < 0 || aHeight < 0;
    return SetFixed<GL_SCISSOR_BOX>(Judge(refused, true), Box(aX, aY, aWidth, aHeight));
}

Verdict State::SetPolygonOffset(GLfloat aFactor, GLfloat aUnits) {
    SetFixed<GL_POLYGON_OFFSET_FACTOR>(Verdict::kAccepted, Finite(aFactor));
    return SetFixed<GL_POLYGON_OFFSET_UNITS>(Verdict::kAccepted, Finite(aUnits));
}

// GL clamps the value to [0, 1].
Verdict State::SetSampleCoverage(GLfloat aValue, GLboolean aInvert) {
    const StateAnswer value = IsUnit(aValue) ? StateValue::Float(aValue) : StateAnswer{};
    SetFixed<GL_SAMPLE_COVERAGE_VALUE>(Verdict::kAccepted, value);
    return SetFixed<GL_SAMPLE_COVERAGE_INVERT>(Verdict::kAccepted, Flags({aInvert}));
}

// The width is only stored; what rasterisation takes of it is clamped later. A driver may take a
// width that is not a number, or refuse it.
Verdict State::SetLineWidth(GLfloat aWidth) {
    const bool is_number = !std::isnan(aWidth);
    return SetFixed<GL_LINE_WIDTH>(Judge(aWidth <= 0, is_number), Finite(aWidth));
}

// Extensions bring more targets. Before GLES 3 the derivative hint is one of them.
Verdict State::SetHint(GLenum aTarget, GLenum aMode) {
    const bool is_mode = aMode == GL_FASTEST || aMode == GL_NICEST || aMode == GL_DONT_CARE;
    const bool is_target = aTarget == GL_GENERATE_MIPMAP_HINT ||
                           (aTarget == GL_FRAGMENT_SHADER_DERIVATIVE_HINT && mVersion >= 30);
    if (!is_target) return Verdict::kUnknown;
    return SetFixedAt(FixedSlot(aTarget), Judge(!is_mode, true), StateValue::Unsigned(aMode));
}

}  // namespace GLT20::Sorrelby
