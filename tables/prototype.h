#pragma once

#include <cstddef>

namespace TAVI {

inline constexpr size_t kEglCount = 80;
inline constexpr size_t kGlCount = 1045;

// The name list that an entry point is on.
enum class List { egl, gl };

template <class... Types>
struct TypeList {};

// The signature half of an entry point's description in tables/api.h.
template <class Signature>
struct Prototype;

template <class R, class... A>
struct Prototype<R(A...)> {
    using Result = R;
    using Params = TypeList<A...>;
    using Function = R(A...);

    // Gives an untyped table entry this entry point's type.
    static Function* cast(void* address) { return reinterpret_cast<Function*>(address); }
};

// A function's address as tables hold it.
template <class R, class... A>
void* addressOf(R (*function)(A...)) {
    return reinterpret_cast<void*>(function);
}

}  // namespace TAVI
