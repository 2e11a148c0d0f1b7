// A preface must leave a call exactly as its caller made it, whatever the prototype.

#include "platform/preface.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdarg>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/preface_layout.h"

// The first stub; stub n lies n stubs further on.
extern "C" const char TAVI_preface_stubs[];

namespace {

using TAVI::platform::withPreface;

struct Large {
    long words[4];
};

int prefaces = 0;

// Has every argument register hold something else.
[[gnu::noinline]] double scramble(int a, int b, int c, int d, int e, int f, int g, int h, double i,
                                  double j, double k, double l, double m, double n, double o,
                                  double p) {
    return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p;
}

void preface() {
    ++prefaces;
    volatile double sink = scramble(-1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8);
    (void)sink;
}

// More arguments than registers of either kind, so that some are on the stack.
double manyArguments(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, double d0,
                     double d1, double d2, double d3, double d4, double d5, double d6, double d7,
                     int s0, double s1, long s2) {
    return a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * d0 + 10 * d1 +
           11 * d2 + 12 * d3 + 13 * d4 + 14 * d5 + 15 * d6 + 16 * d7 + 17 * s0 + 18 * s1 + 19 * s2;
}

// Returned through memory that the caller gives.
Large large(long a, long b) {
    return {{a, b, a + b, a - b}};
}

double variadic(int count, ...) {
    va_list values;
    va_start(values, count);
    double sum = 0;
    for (int value = 0; value < count; ++value) sum += (value + 1) * va_arg(values, double);
    va_end(values);
    return sum;
}

template <class F>
F prefaced(F function) {
    return reinterpret_cast<F>(withPreface(reinterpret_cast<void*>(function), preface));
}

TEST(Preface, RunsFirstAndPassesEveryArgumentAndResult) {
    const auto many = prefaced(manyArguments);
    const auto big = prefaced(large);
    const auto sum = prefaced(variadic);
    ASSERT_TRUE(many && big && sum);

    EXPECT_EQ(
        many(1, 2, 3, 4, 5, 6, 7, 8, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 9, 10.5, 11),
        manyArguments(1, 2, 3, 4, 5, 6, 7, 8, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 9, 10.5, 11));
    const Large answer = big(7, 3);
    EXPECT_THAT(answer.words, testing::ElementsAre(7, 3, 10, 4));
    EXPECT_EQ(sum(3, 1.0, 2.0, 4.0), 17.0);
    EXPECT_EQ(prefaces, 3);
}

// Functions that say which they are, one for each stub and one more.
template <int N>
int tagged(int value) {
    return N * 10000 + value;
}

template <size_t... N>
constexpr auto taggedFunctions(std::index_sequence<N...>) {
    return std::array<int (*)(int), sizeof...(N)>{tagged<N>...};
}

TEST(Preface, EachPairHasAStubOfItsOwnUntilAllAreTaken) {
    const auto first = withPreface(reinterpret_cast<void*>(large), preface);
    EXPECT_EQ(withPreface(reinterpret_cast<void*>(large), preface), first);
    EXPECT_EQ(withPreface(nullptr, preface), nullptr);

    static constexpr auto kFunctions =
        taggedFunctions(std::make_index_sequence<TAVI_PREFACE_SLOTS + 1>());
    std::vector<int (*)(int)> given;
    for (auto* function : kFunctions) {
        const auto stub = prefaced(function);
        if (!stub) break;
        given.push_back(stub);
    }
    // The stubs not taken before, in order, up to the last one.
    ASSERT_FALSE(given.empty());
    const auto slotOf = [](int (*stub)(int)) {
        const ptrdiff_t offset = reinterpret_cast<const char*>(stub) - TAVI_preface_stubs;
        EXPECT_EQ(offset % TAVI_PREFACE_STUB_SIZE, 0);
        return offset / TAVI_PREFACE_STUB_SIZE;
    };
    const ptrdiff_t first_given = slotOf(given.front());
    ASSERT_EQ(first_given + static_cast<ptrdiff_t>(given.size()), TAVI_PREFACE_SLOTS);

    const int before = prefaces;
    for (size_t n = 0; n < given.size(); ++n) {
        ASSERT_EQ(slotOf(given[n]), first_given + static_cast<ptrdiff_t>(n));
        ASSERT_EQ(given[n](7), kFunctions[n](7)) << "stub " << first_given + n;
    }
    EXPECT_EQ(prefaces - before, static_cast<int>(given.size()));
    EXPECT_EQ(withPreface(reinterpret_cast<void*>(large), preface), first);
}

}  // namespace
