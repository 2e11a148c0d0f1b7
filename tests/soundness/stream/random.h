#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace soundness {

// Scatters the bits of a number. Serves as the generator and as the hash.
constexpr uint64_t scatter(uint64_t bits) {
    bits = (bits ^ (bits >> 32)) * 0xD6E8FEB86659FD93;
    bits = (bits ^ (bits >> 32)) * 0xD6E8FEB86659FD93;
    return bits ^ (bits >> 32);
}

// Unlike the standard distributions, gives the same numbers with every library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(scatter(seed)) {}

    uint64_t bits() { return scatter(state_ += 0x9E3779B97F4A7C15); }
    int below(size_t limit) { return static_cast<int>(bits() % limit); }
    int between(int lowest, int highest) { return lowest + below(highest - lowest + 1); }
    bool oneIn(int chances) { return below(chances) == 0; }
    float fraction() { return static_cast<float>(below(256)) / 255; }

    template <class Range>
    auto& among(Range& range) {
        return std::begin(range)[below(std::size(range))];
    }

    template <class T>
    T among(std::initializer_list<T> values) {
        return values.begin()[below(values.size())];
    }

private:
    uint64_t state_;
};

}  // namespace soundness
