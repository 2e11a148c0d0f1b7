#pragma once

#include <cstdint>

namespace TAVI {

// Sizes saturate here instead of wrapping, so a size made from hostile arguments fails every limit.
inline constexpr uint64_t kTooLarge = UINT64_MAX;

constexpr uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kTooLarge : sum;
}

constexpr uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kTooLarge : product;
}

// The bytes of `count` elements; kTooLarge for a negative count.
constexpr uint64_t arrayBytes(int64_t count, uint64_t element_size) {
    return count < 0 ? kTooLarge : saturatingMultiply(count, element_size);
}

// The bytes that a call reads, as offsets from its pointer. `end` is one past the last.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

}  // namespace TAVI
