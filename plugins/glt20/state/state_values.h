#pragma once

#include <array>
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

    static constexpr StateValue Unsigned(GLuint aValue) { return {Kind::kUnsigned, aValue}; }
    static constexpr StateValue Signed(GLint aValue) { return {Kind::kSigned, aValue}; }
    static constexpr StateValue Boolean(bool aValue) { return {Kind::kBoolean, aValue}; }
    static constexpr StateValue Float(GLfloat aValue) { return {Kind::kFloat, 0, aValue}; }
    static constexpr StateValue Normalized(GLfloat aValue) {
        return {Kind::kNormalized, 0, aValue};
    }

    Kind mKind = Kind::kUnsigned;
    int64_t mInteger = 0;  // for the three integer kinds
    GLfloat mFloat = 0;    // for the two others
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

    std::array<StateValue, kMostValues> mValues{};
    uint8_t mCount = 0;
};

}  // namespace GLT20::Sorrelby
