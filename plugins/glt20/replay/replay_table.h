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
// comparisons, which a mix of commands makes unpredictable; this is mostly one. Each slot holds the
// id with its replay, so that a look-up reads one line: the driver's work between two records
// leaves little of the table in the nearest cache.
template <size_t Count>
class ReplayTable {
public:
    consteval explicit ReplayTable(const ReplayRow (&aRows)[Count]) {
        mSlots.fill({0, kNothing});
        for (const ReplayRow& row : aRows) {
            ReplayRow& slot = mSlots[Probe(row.id)];
            if (slot.id != 0 || row.id == 0) TwoCommandsHaveOneId();
            slot = row;
        }
    }

    // For an unknown id, a replay that does nothing.
    constexpr auto* Find(uint32_t aId) const { return mSlots[Probe(aId)].replay; }

private:
    static constexpr int kSlotBits = 13;  // seven slots in eight stay empty
    static constexpr size_t kSlotCount = 1 << kSlotBits;
    static constexpr void (*kNothing)(Backend&, const void*) = [](Backend&, const void*) {};

    // The slot that holds the id, or else the empty one that it would get. An empty slot has id 0,
    // which no command has, and the replay kNothing.
    constexpr size_t Probe(uint32_t aId) const {
        constexpr uint32_t kGoldenRatio = 0x9E3779B1;  // spreads the bits of a weak hash
        size_t slot = aId * kGoldenRatio >> (32 - kSlotBits);
        while (mSlots[slot].id != aId && mSlots[slot].id != 0) slot = (slot + 1) % kSlotCount;
        return slot;
    }

    std::array<ReplayRow, kSlotCount> mSlots = {};
};

}  // namespace BackendImpl
}  // namespace GLT20::Sorrelby
