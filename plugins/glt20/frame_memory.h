#pragma once

#include <cstddef>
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

    // Takes everything back. The block grows to hold that much, and at least `aExpected` bytes, so
    // that steady frames stop allocating. It never shrinks.
    void Reset(size_t aExpected);

    size_t TotalUsed() const { return mTotalUsed; }
    size_t BlockSize() const { return mBlockSize; }

private:
    struct Free {
        void operator()(std::byte* aBlock) const { std::free(aBlock); }
    };
    using Block = std::unique_ptr<std::byte, Free>;

    void* AllocateOverflow(size_t aRounded, size_t aSize);

    std::vector<Block> mOverflow;
    Block mBlock;
    size_t mBlockSize = 0;
    size_t mBlockUsed = 0;
    size_t mTotalUsed = 0;
};

}  // namespace GLT20::Sorrelby
