#include "plugins/glt20/frame_memory.h"

#include "platform/memory.h"
#include "plugins/glt20/log.h"

namespace GLT20::Sorrelby {
namespace {

// The heap may keep a block after it is freed, and a large one's pages stay resident with it unless
// they are given back. Below this, it costs more to fetch the pages again than they are worth.
constexpr size_t kGiveBackAfter = size_t{1} << 20;

void GiveBackIfLarge(std::byte* aBlock, size_t aSize) {
    if (aBlock && aSize >= kGiveBackAfter) TAVI::platform::releasePages(aBlock, aSize);
}

}  // namespace

void* FrameMemory::AllocateOverflow(size_t aRounded, size_t aSize) {
    Block block(static_cast<std::byte*>(std::malloc(aRounded)));
    if (!block) {
        GLT20_LOGE("Out of memory: fail to allocate size (%zu) for (%zu).", aRounded, aSize);
        GLT20_LOGE("Current used size (%zu).", mTotalUsed);
        return nullptr;
    }
    mTotalUsed += aRounded;
    return mOverflow.emplace_back(Overflow{std::move(block), aRounded}).block.get();
}

void FrameMemory::Reset(size_t aNeed) {
    for (Overflow& overflow : mOverflow) GiveBackIfLarge(overflow.block.get(), overflow.size);
    mOverflow.clear();
    const size_t target = RoundUp(std::max(aNeed, size_t{1}), kPageSize);
    // A block somewhat larger stays, so that frames whose need wavers do not allocate.
    const bool shrinks = target < mBlockSize - mBlockSize / 4;
    if (target > mBlockSize || shrinks) {
        if (shrinks) GiveBackIfLarge(mBlock.get(), mBlockSize);
        mBlock.reset();
        mBlock.reset(static_cast<std::byte*>(std::aligned_alloc(kPageSize, target)));
        mBlockSize = mBlock ? target : 0;
    }
    mBlockUsed = mTotalUsed = 0;
}

}  // namespace GLT20::Sorrelby
