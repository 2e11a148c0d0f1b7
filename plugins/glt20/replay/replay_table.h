#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace GLT20::Sorrelby {

class Backend;

namespace BackendImpl {

struct ReplayRow {
    uint32_t id;
    void (*replay)(Backend& aBackend, const void* aRecord);
};

// Not defined: the build stops where ReplayTable calls it.
void TwoCommandsHaveOneId();

// Finds a command's replay by its id. A switch over so many scattered ids is a tree of eleven
// comparisons, which a mix of commands makes unpredictable; this is mostly one.
template <size_t Count>
class ReplayTable {
public:
    consteval explicit ReplayTable(const ReplayRow (&aRows)[Count]) {
        mSlots.fill(kEmpty);
        for (uint16_t row = 0; row < Count; ++row) {
            mRows[row] = aRows[row];
            uint16_t& slot = mSlots[Probe(aRows[row].id)];
            if (slot != kEmpty) TwoCommandsHaveOneId();
            slot = row;
        }
        mRows[kEmpty] = {0, [](Backend&, const void*) {}};
    }

    // For an unknown id, a replay that does nothing.
    constexpr auto* Find(uint32_t aId) const { return mRows[mSlots[Probe(aId)]].replay; }

private:
    static constexpr int kSlotBits = 13;  // seven slots in eight stay empty
    static constexpr size_t kSlotCount = 1 << kSlotBits;
    static constexpr uint16_t kEmpty = Count;

    // The slot that holds the id, or else the one that it would get.
    constexpr size_t Probe(uint32_t aId) const {
        constexpr uint32_t kGoldenRatio = 0x9E3779B1;  // spreads the bits of a weak hash
        size_t slot = aId * kGoldenRatio >> (32 - kSlotBits);
        while (mRows[mSlots[slot]].id != aId && mSlots[slot] != kEmpty) {
            slot = (slot + 1) % kSlotCount;
        }
        return slot;
    }

    std::array<uint16_t, kSlotCount> mSlots = {};
    std::array<ReplayRow, Count + 1> mRows = {};
};

}  // namespace BackendImpl
}  // namespace GLT20::Sorrelby
