#include "plugins/glt20/frame_memory.h"

#include "platform/memory.h"
#include "plugins/glt20/log.h"

namespace GLT20::Sorrelby {
namespace {

// Less is not worth a walk of the heap.
constexpr size_t kGiveBackAfter = size_t{1} << 20;

}  // namespace

void* FrameMemory::AllocateOverflow(size_t aRounded, size_t aSize) {
    Block block(static_cast<std::byte*>(std::malloc(aRounded)));
    if (!block) {
        GLT20_LOGE("Out of memory: fail to allocate size (%zu) for (%zu).", aRounded, aSize);
        GLT20_LOGE("Current used size (%zu).", mTotalUsed);
        return nullptr;
    }
    mTotalUsed += aRounded;
    return mOverflow.emplace_back(std::move(block)).get();
}

void FrameMemory::Reset(size_t aNeed) {
    mOverflow.clear();
    const size_t target = RoundUp(std::max(aNeed, size_t{1}), kPageSize);
    // A block somewhat larger stays, so that frames whose need wavers do not allocate.
    const bool shrinks = target < mBlockSize - mBlockSize / 4;
    const size_t freed = shrinks ? mBlockSize - target : 0;
    if (target > mBlockSize || shrinks) {
        mBlock.reset();
        mBlock.reset(static_cast<std::byte*>(std::aligned_alloc(kPageSize, target)));
        mBlockSize = mBlock ? target : 0;
    }
    // Once after a burst, whose larger blocks are all free by now.
    if (freed >= kGiveBackAfter) TAVI::platform::returnFreedMemory();
    mBlockUsed = mTotalUsed = 0;
}

}  // namespace GLT20::Sorrelby
