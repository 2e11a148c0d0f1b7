#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "tables/khronos.h"

namespace GLT20::Sorrelby {

// One value of state as GL keeps it, so that each glGet can convert it as GL converts state for
// the type that it answers with.
struct StateValue {
    enum class Kind : uint8_t {
        kUnsigned,  // masks, names and enums
        kSigned,
        kBoolean,
        kFloat,       // an integer glGet rounds it to the nearest integer
        kNormalized,  // a colour, a depth or a depth range, which an integer glGet scales
    };

    static constexpr StateValue Unsigned(GLuint aValue) { return {aValue, Kind::kUnsigned}; }
    static constexpr StateValue Signed(GLint aValue) {
        return {static_cast<uint32_t>(aValue), Kind::kSigned};
    }
    static constexpr StateValue Boolean(bool aValue) { return {aValue, Kind::kBoolean}; }
    static constexpr StateValue Float(GLfloat aValue) {
        return {std::bit_cast<uint32_t>(aValue), Kind::kFloat};
    }
    static constexpr StateValue Normalized(GLfloat aValue) {
        return {std::bit_cast<uint32_t>(aValue), Kind::kNormalized};
    }

    bool IsFloat() const { return mKind == Kind::kFloat || mKind == Kind::kNormalized; }
    // For the three integer kinds.
    int64_t Integer() const {
        if (mKind == Kind::kSigned) return static_cast<int32_t>(mBits);
        return mBits;
    }
    // For the two others.
    GLfloat Real() const { return std::bit_cast<GLfloat>(mBits); }

    // Small, so that a change copies a few words.
    uint32_t mBits = 0;
    Kind mKind = Kind::kUnsigned;
};

// The values of one name, or none where only the driver knows them.
struct StateAnswer {
    static constexpr size_t kMostValues = 4;

    constexpr StateAnswer() = default;
    constexpr StateAnswer(StateValue aValue) : mValues{aValue}, mCount(1) {}  // NOLINT: one value
    template <class... V>
    static constexpr StateAnswer Of(V... aValues) {
        StateAnswer answer;
        answer.mValues = {aValues...};
        answer.mCount = sizeof...(V);
        return answer;
    }

    bool IsKnown() const { return mCount != 0; }
    // Only the values that it counts are ever read, so a change writes no others.
    void Take(const StateAnswer& aAnswer) {
        for (uint8_t index = 0; index < aAnswer.mCount; ++index) {
            mValues[index] = aAnswer.mValues[index];
        }
        mCount = aAnswer.mCount;
    }

    std::array<StateValue, kMostValues> mValues{};
    uint8_t mCount = 0;
};

}  // namespace GLT20::Sorrelby
