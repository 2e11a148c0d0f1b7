// Copying the vertex arrays that a queued draw reads from the application's memory.

#include <bit>
#include <cstring>

#include "plugins/glt20/dispatcher.h"
#include "tables/byte_range.h"

namespace GLT20::Sorrelby {
namespace {

using Attrib = State::VertexAttribDataRaw;

template <class Visit>
void ForEachIndex(uint64_t aMask, Visit aVisit) {
    for (; aMask != 0; aMask &= aMask - 1) aVisit(static_cast<GLuint>(std::countr_zero(aMask)));
}

// From the first byte of the first element that a draw reads to the last byte of the last.
TAVI::ByteRange BytesRead(const Attrib& aAttrib, GLuint aDivisor, uint64_t aFirst, uint64_t aCount,
                          uint32_t aInstanceCount) {
    if (aDivisor != 0) {
        aFirst = 0;
        aCount = (aInstanceCount - 1) / aDivisor + 1;
    }
    const uint64_t step = aAttrib.mStride != 0 ? aAttrib.mStride : aAttrib.mElementBytes;
    const uint64_t last = TAVI::saturatingMultiply(aFirst + aCount - 1, step);
    return {TAVI::saturatingMultiply(aFirst, step),
            TAVI::saturatingAdd(last, aAttrib.mElementBytes)};
}

void PlacePointer(Backend& aBackend, GLuint aIndex, const Attrib& aAttrib, const void* aPointer) {
    if (aAttrib.mInteger) {
        aBackend.Place<Cmd_glVertexAttribIPointer>(
            {aIndex, aAttrib.mSize, aAttrib.mType, aAttrib.mStride, aPointer});
    } else {
        aBackend.Place<Cmd_glVertexAttribPointer>(
            {aIndex, aAttrib.mSize, aAttrib.mType, aAttrib.mNormalized, aAttrib.mStride, aPointer});
    }
}

}  // namespace

bool Dispatcher::PrepareForDraw(int64_t aFirst, uint64_t aCount, uint32_t aInstanceCount) {
    const State& state = *GetState();
    const uint64_t arrays = state.ClientArrays();
    // Its name would make a new buffer if bound again, once another context has deleted it.
    const ShareState::BufferData* array_buffer = state.GetBuffer(GL_ARRAY_BUFFER);
    if (aFirst < 0 || !state.KnowsArraysRead() || !state.CanCopyClientArrays(arrays) ||
        (array_buffer && array_buffer->mDeleted)) {
        return false;
    }

    TAVI::ByteRange ranges[State::kMostAttribs];
    uint64_t total = 0;
    ForEachIndex(arrays, [&](GLuint aIndex) {
        const TAVI::ByteRange range = ranges[aIndex] =
            BytesRead(state.GetVertexAttribData(aIndex), state.GetVertexBinding(aIndex).mDivisor,
                      aFirst, aCount, aInstanceCount);
        const uint64_t size = std::min(range.end - range.begin, kLargestCopy + 1);
        total += RoundUp(size, kRecordAlignment);
    });
    auto* copy = static_cast<std::byte*>(Allocate(total));
    if (!copy) return false;

    // With a buffer bound, the driver would take the addresses for offsets.
    Backend& backend = *GetBackend();
    if (array_buffer) backend.Place<Cmd_glBindBuffer>({GL_ARRAY_BUFFER, 0});
    mPreparedArrays = arrays;
    ForEachIndex(arrays, [&](GLuint aIndex) {
        const Attrib& attrib = state.GetVertexAttribData(aIndex);
        const auto [begin, end] = ranges[aIndex];
        std::memcpy(copy, static_cast<const std::byte*>(attrib.mPointer) + begin, end - begin);
        // Where element 0 would be, which need not be an address.
        const uintptr_t origin = reinterpret_cast<uintptr_t>(copy) - begin;
        PlacePointer(backend, aIndex, attrib, reinterpret_cast<const void*>(origin));
        copy += RoundUp(end - begin, kRecordAlignment);
    });
    return true;
}

void Dispatcher::FinishDraw() {
    const State& state = *GetState();
    Backend& backend = *GetBackend();
    ForEachIndex(mPreparedArrays, [&](GLuint aIndex) {
        const Attrib& attrib = state.GetVertexAttribData(aIndex);
        PlacePointer(backend, aIndex, attrib, attrib.mPointer);
    });
    if (const GLuint buffer = state.GetBufferBinding(GL_ARRAY_BUFFER)) {
        backend.Place<Cmd_glBindBuffer>({GL_ARRAY_BUFFER, buffer});
    }
    RecycleFrameMemoryIfFull();
}

}  // namespace GLT20::Sorrelby
