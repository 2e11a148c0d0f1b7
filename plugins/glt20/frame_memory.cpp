#include "plugins/glt20/frame_memory.h"

#include <algorithm>

#include "plugins/glt20/log.h"

namespace GLT20::Sorrelby {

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

void FrameMemory::Reset(size_t aExpected) {
    mOverflow.clear();
    const size_t target = RoundUp(std::max(mTotalUsed, aExpected), kPageSize);
    if (target > mBlockSize) {
        mBlock.reset();
        mBlock.reset(static_cast<std::byte*>(std::aligned_alloc(kPageSize, target)));
        mBlockSize = mBlock ? target : 0;
    }
    mBlockUsed = mTotalUsed = 0;
}

}  // namespace GLT20::Sorrelby
