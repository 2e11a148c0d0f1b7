/*
 * Tracks which buffer each target has bound, so that a bind can be judged and a buffer's size
 * looked up from records. General bindings sit in mBufferBindings, the element array's in the
 * current vertex array, and indexed ones as bare names in a map. Lookups go through
 * FindBufferBinding. Setters and judges touch only these records; the driver is called only when
 * buffers are removed.
 */
#include "plugins/glt20/state/state.h"

namespace GLT20::Sorrelby {
namespace {

// The most used come first.
constexpr auto kBufferTargets = std::to_array<GLenum>(
    {GL_ARRAY_BUFFER, GL_UNIFORM_BUFFER, GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_PACK_BUFFER,
     GL_SHADER_STORAGE_BUFFER, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GL_DRAW_INDIRECT_BUFFER,
     GL_DISPATCH_INDIRECT_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER, GL_ATOMIC_COUNTER_BUFFER,
     GL_TEXTURE_BUFFER});

bool IsIndexed(GLenum aTarget) {
    return aTarget == GL_UNIFORM_BUFFER || aTarget == GL_SHADER_STORAGE_BUFFER ||
           aTarget == GL_TRANSFORM_FEEDBACK_BUFFER || aTarget == GL_ATOMIC_COUNTER_BUFFER;
}

// The version that first has a target; 0 for the others. The binding of transform feedback
// buffers is left to the driver, which may refuse it while transform feedback is active.
int BufferTargetSince(GLenum aTarget) {
    // Versions are major times ten plus minor, so 31 is ES 3.1.
    switch (aTarget) {
        case GL_ARRAY_BUFFER:
        case GL_ELEMENT_ARRAY_BUFFER:
            return 20;
        case GL_COPY_READ_BUFFER:
        case GL_COPY_WRITE_BUFFER:
        case GL_PIXEL_PACK_BUFFER:
        case GL_PIXEL_UNPACK_BUFFER:
        case GL_UNIFORM_BUFFER:
            return 30;
        case GL_ATOMIC_COUNTER_BUFFER:
        case GL_DISPATCH_INDIRECT_BUFFER:
        case GL_DRAW_INDIRECT_BUFFER:
        case GL_SHADER_STORAGE_BUFFER:
            return 31;
        case GL_TEXTURE_BUFFER:
            return 32;
        default:
            return 0;
    }
}

}  // namespace

// Null for a target outside the table. Slot n of mBufferBindings belongs to entry n of
// kBufferTargets, so GL_UNIFORM_BUFFER has slot 1. The element array has no slot, because its
// binding changes with the vertex array.
const State::BufferRecord* State::FindBufferBinding(GLenum aTarget) const {
    static_assert(kBufferTargets.size() == kBufferTargetCount);
    if (aTarget == GL_ELEMENT_ARRAY_BUFFER) return &mVertexArray->mElementArrayBinding;
    const size_t slot = IndexIn(kBufferTargets, aTarget);
    return slot < kBufferTargets.size() ? &mBufferBindings[slot] : nullptr;
}

State::Verdict State::SetBufferBinding(GLenum aTarget, GLuint aBuffer, UseStamp aNow) {
    const int since = BufferTargetSince(aTarget);
    // The verdict does not decide whether the bind is recorded: GL_TRANSFORM_FEEDBACK_BUFFER gets
    // kUnknown, yet its slot is updated below.
    const Verdict verdict =
        since != 0 && mVersion >= since ? Verdict::kAccepted : Verdict::kUnknown;
    auto* binding = const_cast<BufferRecord*>(FindBufferBinding(aTarget));
    // A record marked deleted does not count as bound, even under the same name, so that Get is
    // asked again for that name.
    const bool is_bound =
        binding && *binding && (*binding)->mName == aBuffer && !(*binding)->mDeleted;
    if (binding && !is_bound) *binding = mShareState->mBuffers.Get(aBuffer, aNow);
    return verdict;
}

void State::SetBufferBinding(GLenum aTarget, GLuint aIndex, GLuint aBuffer, UseStamp aNow) {
    if (!IsIndexed(aTarget)) return;
    // An indexed bind sets the general binding too, as in GL. It does so even for an index that
    // the map leaves out.
    SetBufferBinding(aTarget, aBuffer, aNow);
    // Far above any driver's limit; it keeps wild indices from growing the map.
    constexpr GLuint kMostIndices = 1024;
    if (aIndex < kMostIndices) mIndexedBufferBindings[{aTarget, aIndex}] = aBuffer;
}

// Judges only uniform buffers, and only once the limit is known, 0 meaning that it is not. With a
// limit of 36, index 35 may pass and 36 is refused. A name that is not found is left as kUnknown.
State::Verdict State::JudgeIndexedBind(GLenum aTarget, GLuint aIndex, GLuint aBuffer) {
    if (aTarget != GL_UNIFORM_BUFFER || mVersion < 30 || mMaxUniformBufferBindings == 0) {
        return Verdict::kUnknown;
    }
    if (aIndex >= mMaxUniformBufferBindings) return Verdict::kRefused;
    return aBuffer == 0 || Names<GL_BUFFER>().Has(aBuffer) ? Verdict::kAccepted : Verdict::kUnknown;
}

State::Verdict State::JudgeIndexedBind(GLenum aTarget, GLuint aIndex, GLuint aBuffer,
                                       GLintptr aOffset, GLsizeiptr aSize) {
    const Verdict verdict = JudgeIndexedBind(aTarget, aIndex, aBuffer);
    // A refusal stands whatever the range. An unbind or an unknown alignment gives kUnknown, which
    // also keeps the modulo below from dividing by zero.
    if (verdict != Verdict::kAccepted || aBuffer == 0 || mUniformBufferAlignment == 0) {
        return verdict == Verdict::kRefused ? verdict : Verdict::kUnknown;
    }
    // With an alignment of 256, offset 512 passes and 300 is refused.
    const bool aligned = aOffset >= 0 && aOffset % mUniformBufferAlignment == 0;
    return aSize > 0 && aligned ? Verdict::kAccepted : Verdict::kRefused;
}

bool State::HoldsRange(GLenum aTarget, GLintptr aOffset, GLsizeiptr aSize) const {
    const ShareState::BufferData* buffer = GetBuffer(aTarget);
    // The size is compared with what the offset leaves, since adding the two could overflow: 256
    // bytes at offset 192 leave room for 64.
    return buffer && aOffset >= 0 && aSize <= buffer->mSize - aOffset;
}

ShareState::BufferData* State::GetBuffer(GLenum aTarget) const {
    const BufferRecord* binding = FindBufferBinding(aTarget);
    return binding ? binding->get() : nullptr;
}

GLuint State::GetBufferBinding(GLenum aTarget) const {
    const ShareState::BufferData* buffer = GetBuffer(aTarget);
    return buffer ? buffer->mName : 0;
}

// The size goes into the record, not the binding, so every binding that holds the same record sees
// it.
void State::SetBufferSize(GLenum aTarget, GLsizeiptr aSize) const {
    if (ShareState::BufferData* buffer = GetBuffer(aTarget)) buffer->mSize = aSize;
}

void State::UnbindBuffer(const Context& aContext, const BufferRecord& aBuffer) {
    // These slots are cleared first, so that the loop below does not find this buffer as a general
    // binding and bind it again.
    for (size_t slot = 0; slot < kBufferTargets.size(); ++slot) {
        if (mBufferBindings[slot] != aBuffer) continue;
        mBufferBindings[slot] = nullptr;
        aContext.Call<Cmd_glBindBuffer>(kBufferTargets[slot], 0);
    }
    // The map holds names, so they are compared here. If index 2 holds the removed buffer 5 while
    // the general binding is 7, clearing the index unbinds 7 in the driver as well, and it has to
    // be bound again.
    for (auto& [point, buffer] : mIndexedBufferBindings) {
        if (buffer != aBuffer->mName) continue;
        const auto [target, index] = point;
        buffer = 0;
        aContext.Call<Cmd_glBindBufferBase>(target, index, 0);
        // That has cleared the general binding too.
        const ShareState::BufferData* general = GetBuffer(target);
        if (general && !general->mDeleted) aContext.Call<Cmd_glBindBuffer>(target, general->mName);
    }
    // Only the record is cleared here; RemoveBuffers makes one driver call for it after the last
    // buffer.
    BufferRecord& elements = mVertexArray->mElementArrayBinding;
    if (elements == aBuffer) elements = nullptr;
    DetachVertexBuffer(aBuffer->mName);
}

void State::RemoveBuffers(const Context& aContext, const std::vector<BufferRecord>& aBuffers) {
    for (const BufferRecord& buffer : aBuffers) UnbindBuffer(aContext, buffer);
    // Whichever the second context has there: it is bound anew before each use.
    if (!aBuffers.empty()) aContext.Call<Cmd_glBindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace GLT20::Sorrelby
