#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "plugins/glt20/record.h"

namespace GLT20::Sorrelby {

// An arena for the copies that one frame's records point at. It hands out memory by bumping through
// one block, and gives a request that does not fit a block of its own. Only the application thread
// changes it.
class FrameMemory {
public:
    static constexpr size_t kPageSize = 4096;

    // Aligned like a record. Null, after two error lines, when there is no memory.
    void* Allocate(size_t aSize) {
        const size_t rounded = RoundUp(aSize, kRecordAlignment);
        if (!mBlock || rounded > mBlockSize - mBlockUsed) return AllocateOverflow(rounded, aSize);
        mTotalUsed += rounded;
        return mBlock.get() + std::exchange(mBlockUsed, mBlockUsed + rounded);
    }

    // Takes everything back, and sizes the block for a frame that needs `aNeed` bytes: it grows to
    // hold them, so that steady frames stop allocating, and shrinks once it is well over them, so
    // that a burst long past holds no memory.
    void Reset(size_t aNeed);

    size_t TotalUsed() const { return mTotalUsed; }
    size_t BlockSize() const { return mBlockSize; }
    // The block and the overflow blocks.
    size_t Kept() const { return mBlockSize + (mTotalUsed - mBlockUsed); }

private:
    struct Free {
        void operator()(std::byte* aBlock) const { std::free(aBlock); }
    };
    using Block = std::unique_ptr<std::byte, Free>;

    struct Overflow {
        Block block;
        size_t size;
    };

    void* AllocateOverflow(size_t aRounded, size_t aSize);

    std::vector<Overflow> mOverflow;
    Block mBlock;
    size_t mBlockSize = 0;
    size_t mBlockUsed = 0;
    size_t mTotalUsed = 0;
};

// The most that one frame has needed in the last kWindow to 2 * kWindow frames. Arenas sized by it
// hold what recent frames need: a need that comes back within the window finds them large enough,
// and a burst has left it some hundred frames later.
class RecentNeed {
public:
    static constexpr uint32_t kWindow = 64;

    void Note(size_t aNeed) { mCurrent = std::max(mCurrent, aNeed); }
    void EndFrame() {
        if (++mFrames < kWindow) return;
        mPrevious = std::exchange(mCurrent, 0);
        mFrames = 0;
    }
    size_t Get() const { return std::max(mPrevious, mCurrent); }

private:
    size_t mCurrent = 0;   // in the frames of this window
    size_t mPrevious = 0;  // in those of the window before
    uint32_t mFrames = 0;  // of this window
};

}  // namespace GLT20::Sorrelby
