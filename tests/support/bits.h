#pragma once

#include <cstdint>
#include <cstring>

namespace test {

// An argument or result of any type: its bytes, with zeros above them.
using Bits = uint64_t;

template <class T>
Bits toBits(T value) {
    static_assert(sizeof(T) <= sizeof(Bits));
    Bits bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

template <class T>
T fromBits(Bits bits) {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <>
inline void fromBits<void>(Bits) {}

}  // namespace test
