#include <algorithm>

#include "plugins/glt20/log.h"
#include "plugins/glt20/state/state.h"
#include "tables/vertex_formats.h"

namespace GLT20::Sorrelby {
namespace {

// Everything that the mirror has no room for shares the bit above the others.
constexpr uint64_t Bit(GLuint aIndex) {
    return uint64_t{1} << std::min(aIndex, State::kMostAttribs);
}

void Assign(uint64_t& aMask, GLuint aIndex, bool aValue) {
    aMask = aValue ? aMask | Bit(aIndex) : aMask & ~Bit(aIndex);
}

}  // namespace

State::VertexArrayData::VertexArrayData() {
    for (GLuint index = 0; index < kMostAttribs; ++index) mAttribs[index].mBindingIndex = index;
}

void State::VertexArrayData::SetBindingIndex(GLuint aAttrib, GLuint aBinding) {
    mAttribs[aAttrib].mBindingIndex = aBinding;
    if (aAttrib != aBinding) mSharesBindings = true;
    Assign(mClientMask, aAttrib, aBinding >= kMostAttribs || mBindings[aBinding].mBuffer == 0);
}

void State::VertexArrayData::SetBuffer(GLuint aBinding, GLuint aBuffer) {
    mBindings[aBinding].mBuffer = aBuffer;
    Assign(mCopyableMask, aBinding, false);
    if (!mSharesBindings) return Assign(mClientMask, aBinding, aBuffer == 0);
    for (GLuint index = 0; index < kMostAttribs; ++index) {
        if (mAttribs[index].mBindingIndex == aBinding) Assign(mClientMask, index, aBuffer == 0);
    }
}

bool State::SetVertexArrayBinding(GLuint aArray) {
    const std::shared_ptr<VertexArrayData>& array = mVertexArrays.Get(aArray);
    if (array) mVertexArray = array;
    return array != nullptr;
}

void State::RemoveVertexArrays(const std::vector<std::shared_ptr<VertexArrayData>>& aArrays) {
    if (std::count(aArrays.begin(), aArrays.end(), mVertexArray) != 0) SetVertexArrayBinding(0);
}

// What is left of such an attribute is an offset without a buffer. It is not copied from.
void State::DetachVertexBuffer(GLuint aBuffer) {
    for (GLuint binding = 0; binding < kMostAttribs; ++binding) {
        if (mVertexArray->mBindings[binding].mBuffer == aBuffer)
            mVertexArray->SetBuffer(binding, 0);
    }
}

// The shared bit stays set, since it cannot tell which of its arrays are still enabled.
State::Verdict State::SetVertexAttribEnable(GLuint aIndex, bool aEnable) {
    if (mVersion < 20) return Verdict::kUnknown;
    if (aIndex >= mMaxVertexAttribs) return Verdict::kRefused;
    if (aEnable || aIndex < kMostAttribs) Assign(mVertexArray->mEnabledMask, aIndex, aEnable);
    return Verdict::kAccepted;
}

// False for a format that the mirror cannot hold. Of those, a type that it does not know may be an
// extension of the driver's, which then took the call: the attribute is no longer known, and is
// neither answered for nor copied until a pointer call that the mirror understands.
bool State::SetFormat(GLuint aIndex, GLint aSize, GLenum aType, GLboolean aNormalized,
                      bool aInteger) {
    if (aIndex >= std::min(mMaxVertexAttribs, kMostAttribs)) return false;
    VertexAttribDataRaw& attrib = mVertexArray->mAttribs[aIndex];
    const uint32_t element_bytes = TAVI::vertexSize(aSize, aType, aInteger);
    if (element_bytes == 0) {
        if (aSize >= 1 && aSize <= 4 && TAVI::componentSize(aType) == 0) attrib.mKnown = false;
        return false;
    }
    attrib.mSize = aSize;
    attrib.mType = aType;
    attrib.mElementBytes = element_bytes;
    attrib.mNormalized = aNormalized != GL_FALSE;
    attrib.mInteger = aInteger;
    return true;
}

namespace {

// What every context of a version takes; 0 where the type needs an extension.
int AttribTypeSince(GLenum aType, bool aInteger) {
    switch (aType) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
            return aInteger ? 30 : 20;
        case GL_FIXED:
        case GL_FLOAT:
            return aInteger ? 0 : 20;
        case GL_INT:
        case GL_UNSIGNED_INT:
            return 30;
        case GL_HALF_FLOAT:
            return aInteger ? 0 : 30;
        default:
            return 0;
    }
}

}  // namespace

// GL refuses an attribute beyond its limit, whatever else the call has. It takes a size of 1 to 4
// of a type that the version has: from an array buffer, or from client memory in the default
// vertex array, and with a stride within what every driver of the version allows. Packed types,
// which have sizes of their own, are left to the driver, and so is a negative stride, which Mesa
// 22.3 refuses and yet stores.
State::Verdict State::SetVertexAttribPointer(GLuint aIndex, GLint aSize, GLenum aType,
                                             GLboolean aNormalized, GLsizei aStride,
                                             const void* aPointer, bool aInteger) {
    if (mVersion < 20) return Verdict::kUnknown;
    if (aIndex >= mMaxVertexAttribs) return Verdict::kRefused;
    if (aStride < 0) return Verdict::kUnknown;
    VertexArrayData& array = *mVertexArray;
    const GLuint buffer = GetBufferBinding(GL_ARRAY_BUFFER);
    constexpr GLsizei kSureStride = 2048;
    const int since = AttribTypeSince(aType, aInteger);
    const bool takes = since != 0 && mVersion >= since && aSize >= 1 && aSize <= 4 &&
                       (mVersion < 31 || aStride <= kSureStride) &&
                       (buffer != 0 || array.mName == 0 || !aPointer);
    const Verdict verdict = takes ? Verdict::kAccepted : Verdict::kUnknown;
    if (!SetFormat(aIndex, aSize, aType, aNormalized, aInteger)) {
        // Taken or refused, the call leaves an array that cannot be copied, and without a buffer it
        // may be in client memory: a draw that reads it waits.
        if (aIndex < kMostAttribs && !array.mAttribs[aIndex].mKnown) {
            Assign(array.mCopyableMask, aIndex, false);
            if (buffer == 0) Assign(array.mClientMask, aIndex, true);
        }
        return verdict;
    }
    array.mAttribs[aIndex].mStride = aStride;
    array.mAttribs[aIndex].mPointer = aPointer;
    array.mAttribs[aIndex].mKnown = true;
    array.SetBindingIndex(aIndex, aIndex);
    array.SetBuffer(aIndex, buffer);
    // Most drivers reject client memory in a vertex array object; the pointer may then be anything.
    Assign(array.mCopyableMask, aIndex, buffer == 0 && aPointer && array.mName == 0);
    return verdict;
}

// Formats and binding points cannot be set apart from a pointer in the default vertex array.
void State::SetVertexAttribFormat(GLuint aIndex, GLint aSize, GLenum aType, GLboolean aNormalized,
                                  bool aInteger) {
    if (mVertexArray->mName != 0) SetFormat(aIndex, aSize, aType, aNormalized, aInteger);
}

void State::SetVertexAttribBinding(GLuint aIndex, GLuint aBinding) {
    if (mVertexArray->mName != 0 && aIndex < std::min(mMaxVertexAttribs, kMostAttribs) &&
        aBinding < mMaxVertexAttribBindings) {
        mVertexArray->SetBindingIndex(aIndex, aBinding);
    }
}

// Before GLES 3 a driver takes a divisor only with an extension.
State::Verdict State::SetVertexDivisor(GLuint aIndex, GLuint aDivisor) {
    const Verdict verdict = mVersion >= 30 ? JudgeVertexAttrib(aIndex) : Verdict::kUnknown;
    if (aIndex >= std::min(mMaxVertexAttribs, kMostAttribs)) return verdict;
    mVertexArray->SetBindingIndex(aIndex, aIndex);
    mVertexArray->mBindings[aIndex].mDivisor = aDivisor;
    return verdict;
}

void State::SetVertexBindingDivisor(GLuint aBinding, GLuint aDivisor) {
    if (mVertexArray->mName != 0 && aBinding < std::min(mMaxVertexAttribBindings, kMostAttribs)) {
        mVertexArray->mBindings[aBinding].mDivisor = aDivisor;
    }
}

void State::SetBindVertexBuffer(GLuint aBinding, GLuint aBuffer) {
    if (mVertexArray->mName == 0 || aBinding >= mMaxVertexAttribBindings) return;
    if (aBuffer != 0 && !mShareState->mBuffers.Find(aBuffer)) return;
    if (aBinding < kMostAttribs) mVertexArray->SetBuffer(aBinding, aBuffer);
}

bool State::IsVertexAttribMirrored(GLuint aIndex) const {
    if (aIndex >= std::min(mMaxVertexAttribs, kMostAttribs)) return false;
    const VertexAttribDataRaw& attrib = mVertexArray->mAttribs[aIndex];
    return attrib.mKnown && attrib.mBindingIndex < kMostAttribs;
}

bool State::IsVertexAttribEnable(GLuint aIndex) const {
    return (mVertexArray->mEnabledMask & Bit(aIndex)) != 0;
}

const State::VertexAttribDataRaw& State::GetVertexAttribData(GLuint aAttribIndex) const {
    GLT20_CHECK(aAttribIndex < mMaxVertexAttribs, "Invalid vertex attribue id (%d).",
                static_cast<int>(aAttribIndex));
    return mVertexArray->mAttribs[aAttribIndex];
}

const State::VertexBindingData& State::GetVertexBinding(GLuint aAttribIndex) const {
    return mVertexArray->mBindings[GetVertexAttribData(aAttribIndex).mBindingIndex];
}

}  // namespace GLT20::Sorrelby
