#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/entry_points.h"
#include "tests/support/layer.h"

// Calls every entry point through the layer, and holds what the driver got and what came back
// against what went in. The driver only records a swept call; it does not act on it.
namespace test {

// One call, and what is expected of it: by default, that it arrives untouched.
struct SweepCase {
    const EntryPoint& entry;
    int gl_table;

    // Each has a value of its own. A size is small, and a pointer leads to 64 KiB of writable
    // memory; the rest use their whole width.
    std::vector<Bits> args;
    Bits driver_result;

    std::string driver_name = entry.name;  // the function that must be called; empty for none
    size_t driver_calls = 1;               // how often
    Bits result = driver_result;           // what the caller must get
    std::map<size_t, size_t> copied = {};  // pointers that may be copies: so many bytes must match
    std::set<size_t> translated = {};      // arguments that the driver may get in another form
    bool skipped = false;                  // for a call that has a test of its own
};

struct SweepRules {
    // Runs once a context of that GL table is current, and before its calls.
    std::function<void(int gl_table)> begin = {};
    // Adjusts a case before its call.
    std::function<void(SweepCase&)> prepare = {};
    // Runs after each call, and returns once the driver has had it.
    std::function<void()> settle = {};
    // Further expectations of each call that the driver got, such as its thread.
    std::function<void(const SweepCase&, const fake::Call&)> check = {};
};

// The GL entry points, with a context of `gl_table` current already.
void sweepGl(Layer& layer, int gl_table, const SweepRules& rules = {});
// The EGL entry points, in list order. The layer takes the swept eglMakeCurrent for a real one.
void sweepEgl(Layer& layer, const SweepRules& rules = {});
// GL under a new GLES 1.x context, GL under a new GLES 3 context, then EGL.
void sweep(Layer& layer, const SweepRules& rules = {});

}  // namespace test
