#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tables/prototype.h"
#include "tests/support/bits.h"

// The table of entry points as run-time data, for tests that go through all of them.
namespace test {

struct ValueType {
    enum class Kind { none, integer, floating, pointer };

    Kind kind;
    size_t size;
};

// A call of any function with that signature, with its arguments and result as Bits.
struct Signature {
    ValueType result;
    std::span<const ValueType> params;
    Bits (*invoke)(void* function, const Bits* args);
};

struct EntryPoint {
    const char* name;
    TAVI::List list;
    size_t index;
    bool in_gles1;
    std::string_view declared_params;  // "GLint x, GLint y"
    const Signature& signature;

    // "GLint y" for position 1.
    std::string_view declaredParam(size_t position) const;
};

// The EGL list, then the GL list.
std::span<const EntryPoint> entryPoints();

template <class T>
constexpr ValueType valueType() {
    using Kind = ValueType::Kind;
    if constexpr (std::is_void_v<T>) {
        return {Kind::none, 0};
    } else if constexpr (std::is_pointer_v<T>) {
        return {Kind::pointer, sizeof(T)};
    } else {
        return {std::is_floating_point_v<T> ? Kind::floating : Kind::integer, sizeof(T)};
    }
}

template <class Function>
struct SignatureOf;

template <class R, class... A>
struct SignatureOf<R(A...)> {
    static Bits invoke(void* address, const Bits* args) {
        const auto call = [&]<size_t... I>(std::index_sequence<I...>) {
            return reinterpret_cast<R (*)(A...)>(address)(fromBits<A>(args[I])...);
        };
        if constexpr (std::is_void_v<R>) {
            call(std::index_sequence_for<A...>());
            return 0;
        } else {
            return toBits(call(std::index_sequence_for<A...>()));
        }
    }

    static constexpr ValueType kParams[] = {valueType<A>()..., valueType<void>()};
    static constexpr Signature value = {valueType<R>(), {kParams, sizeof...(A)}, invoke};
};

}  // namespace test
