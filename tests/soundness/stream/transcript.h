#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "tests/soundness/stream/model.h"

namespace soundness {

// Writes to standard output a line for each step, call and answer. Two runs of one seed write the
// same lines, so names and addresses are left out.
class Transcript {
public:
    ~Transcript() { flush(); }

    void step(std::string_view name);

    // Writes the call and makes it. An object stands for its name, a ClientMemory for its address,
    // and a number given for a pointer is an offset.
    template <class Result, class... Params, class... Args>
    Result call(std::string_view name, Result (*function)(Params...), Args&&... args) {
        ++calls_;
        text_.append("  ").append(name);
        (write(args), ...);
        text_ += '\n';
        if (interactive_) flush();
        if (!runner) return function(lower<Params>(args)...);
        if constexpr (std::is_void_v<Result>) {
            runner([&] { function(lower<Params>(args)...); });
        } else {
            Result result{};
            runner([&] { result = function(lower<Params>(args)...); });
            return result;
        }
    }

    void answer(std::string_view what, int64_t value);
    void answer(std::string_view what, std::span<const uint8_t> bytes);
    // An answer that is known beforehand. A wrong one is marked, and fails the bare run too.
    void expect(std::string_view what, bool holds);

    void flush();
    uint64_t calls() const { return calls_; }

    // Where the calls are made, if not on the calling thread.
    std::function<void(const std::function<void()>&)> runner;

private:
    void writeInteger(int64_t value);

    template <class T>
    void write(const T& value) {
        if constexpr (std::is_same_v<T, ClientMemory>) {
            text_.append(" [").append(std::to_string(value.size())).append(" bytes]");
        } else if constexpr (requires { value->id; }) {
            text_.append(" #").append(std::to_string(value ? value->id : 0));
        } else if constexpr (std::is_floating_point_v<T>) {
            text_.append(" ").append(std::to_string(value));
        } else if constexpr (std::is_integral_v<T>) {
            writeInteger(static_cast<int64_t>(value));
        } else {
            text_ += std::is_null_pointer_v<T> ? " null" : " *";
        }
    }

    template <class Param, class T>
    static Param lower(T& value) {
        if constexpr (std::is_same_v<T, ClientMemory>) {
            return reinterpret_cast<Param>(value.bytes().data());
        } else if constexpr (requires { value->id; }) {
            return value ? value->name : 0;
        } else if constexpr (std::is_pointer_v<Param> && std::is_integral_v<T>) {
            return reinterpret_cast<Param>(static_cast<uintptr_t>(value));
        } else {
            return static_cast<Param>(value);
        }
    }

    // On a terminal the last line before a crash is the call that crashed.
    const bool interactive_ = isatty(STDOUT_FILENO) != 0;
    std::string text_;
    uint64_t steps_ = 0;
    uint64_t calls_ = 0;
};

}  // namespace soundness
