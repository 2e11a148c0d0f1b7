/*
 * For each entry point of one list, makes a case with generated arguments, lets the rules adjust
 * it, calls the layer and compares what the fake driver recorded. A case is finished before the
 * next begins, because they share the argument memory and the driver's call record. The full sweep
 * makes a fresh context current before each GL table and goes through EGL last.
 */
#include "tests/support/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/hook_table.h"

namespace test {
namespace {

using Kind = ValueType::Kind;

// Keeps references to the layer and the rules, which must outlive it.
class Sweeper {
public:
    Sweeper(Layer& layer, int gl_table, const SweepRules& rules)
        : layer_(layer), gl_table_(gl_table), rules_(rules) {}

    void run(TAVI::List list) {
        size_t position = 0;
        for (const EntryPoint& entry : entryPoints()) {
            // The position advances before the list is compared, since the layer's slots cover the
            // entry points of every list.
            void* function = layer_[position++];
            if (entry.list != list) continue;
            SCOPED_TRACE(std::string(entry.name) + ", GL table " + std::to_string(gl_table_));
            ASSERT_NE(function, nullptr);
            SweepCase expected = makeCase(entry);
            if (rules_.prepare) rules_.prepare(expected);
            // A skipped case has already drawn its random values, so skipping one does not change
            // the arguments of those after it.
            if (!expected.skipped) runCase(function, expected);
        }
    }

private:
    // Each parameter position has a block of its own, so this must be no less than the longest
    // parameter list.
    static constexpr size_t kMostParams = 15;
    static constexpr size_t kBlockSize = 64 << 10;
    static constexpr size_t kPatternSize = 4 << 10;  // zeros follow, so that a block is a string

    Bits makeValue(ValueType type) {
        if (type.kind == Kind::none) return 0;
        if (type.kind == Kind::floating) {
            const double value = std::uniform_real_distribution(-1e6, 1e6)(random_);
            return type.size == sizeof(float) ? toBits(static_cast<float>(value)) : toBits(value);
        }
        // Keeps the top bits that fit the type and sets the lowest, so the value is never zero: a
        // one-byte type shifts by 56 and gets an odd number from 1 to 255. The size must be 1 to
        // 8, as a shift by 64 is undefined.
        return (random_() >> (64 - 8 * type.size)) | 1;
    }

    Bits makeArgument(const EntryPoint& entry, size_t position) {
        const std::string_view declared = entry.declaredParam(position);
        const ValueType type = entry.signature.params[position];
        if (type.kind != Kind::pointer) {
            // Sizes stay small and differ by position: the third parameter gets 4. The prefix
            // matches GLsizeiptr as well.
            return declared.starts_with("GLsizei") ? position + 2 : makeValue(type);
        }
        uint8_t* block = &memory_[position * kBlockSize];
        // Clears what the previous case left in this block.
        std::fill_n(block, kPatternSize, 0);
        if (declared.ends_with("attrib_list")) {
            const EGLAttrib end = EGL_NONE;
            // Written at the width of EGLAttrib. On a little-endian machine a list of EGLint also
            // begins with EGL_NONE, so both forms read as empty.
            std::memcpy(block, &end, sizeof end);
        } else {
            // Bytes run from 1 to 255, so as a string the block is 4096 characters long.
            std::generate_n(block, kPatternSize, [&] { return random_() % 255 + 1; });
        }
        return toBits(block);
    }

    SweepCase makeCase(const EntryPoint& entry) {
        // The remaining fields take their defaults here. A rule that later changes driver_result
        // must therefore change result too.
        SweepCase made = {entry, gl_table_, {}, makeValue(entry.signature.result)};
        for (size_t position = 0; position < entry.signature.params.size(); ++position) {
            made.args.push_back(makeArgument(entry, position));
        }
        // A GL function outside GLES 1.x must not reach the driver under that table, and the
        // caller gets 0.
        if (entry.list == TAVI::List::gl && gl_table_ == TAVI::kGles1Table && !entry.in_gles1) {
            made.driver_name.clear();
            made.result = 0;
        }
        return made;
    }

    void runCase(void* function, const SweepCase& expected) {
        const bool arrives = !expected.driver_name.empty();
        // A call that should not arrive is watched under the entry point's own name, so that a
        // stray one is counted against the expected 0.
        const std::string name = arrives ? expected.driver_name : expected.entry.name;
        fake::clearCalls();
        fake::on(name, [result = expected.driver_result](const fake::Call&) { return result; });
        for (const auto& [position, size] : expected.copied) fake::capture(name, position, size);

        EXPECT_EQ(expected.entry.signature.invoke(function, expected.args.data()), expected.result);
        // Must come before the handler is removed and the calls are read, as the driver may get
        // the call only after the layer has returned.
        if (rules_.settle) rules_.settle();

        fake::on(name, {});
        for (const auto& [position, size] : expected.copied) fake::capture(name, position, nullptr);
        const std::vector<fake::Call> calls = fake::calls(name);
        EXPECT_EQ(calls.size(), arrives ? expected.driver_calls : 0);
        for (const fake::Call& call : calls) compare(expected, call);
    }

    void compare(const SweepCase& expected, const fake::Call& call) const {
        if (expected.entry.list == TAVI::List::gl) {
            EXPECT_EQ(call.from_gles1_library, gl_table_ == TAVI::kGles1Table);
        }
        for (size_t position = 0; position < call.args.size(); ++position) {
            // A copied pointer is compared by its bytes and not by its address. This takes
            // precedence over translated, which leaves an argument to the check rule.
            if (const auto copy = expected.copied.find(position); copy != expected.copied.end()) {
                const auto* original = fromBits<const uint8_t*>(expected.args.at(position));
                EXPECT_EQ(call.pointee<uint8_t>(position),
                          std::vector(original, original + copy->second))
                    << "memory of argument " << position;
            } else if (!expected.translated.contains(position)) {
                EXPECT_EQ(call.args[position], expected.args.at(position))
                    << "argument " << position;
            }
        }
        if (rules_.check) rules_.check(expected, call);
    }

    Layer& layer_;
    const int gl_table_;
    const SweepRules& rules_;
    // Default seeding gives the same values in every run, so a failure can be repeated.
    std::mt19937_64 random_;
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(kMostParams * kBlockSize);
};

}  // namespace

void sweepGl(Layer& layer, int gl_table, const SweepRules& rules) {
    if (rules.begin) rules.begin(gl_table);
    Sweeper(layer, gl_table, rules).run(TAVI::List::gl);
}

void sweepEgl(Layer& layer, const SweepRules& rules) {
    // The table only labels the trace and the case here, since the checks that depend on it apply
    // to GL entry points alone.
    Sweeper(layer, TAVI::kGles2Table, rules).run(TAVI::List::egl);
}

void sweep(Layer& layer, const SweepRules& rules) {
    layer.useNewContext(1);
    sweepGl(layer, TAVI::kGles1Table, rules);
    layer.useNewContext(3);
    sweepGl(layer, TAVI::kGles2Table, rules);
    // The driver does not act on the swept eglReleaseThread, and so keeps its word; the host must
    // not be the only one to forget it.
    SweepRules egl_rules = rules;
    // Wraps the caller's rule, which still runs for each case. The context is released ahead of
    // clearCalls in runCase, so the driver calls this makes are not counted.
    egl_rules.prepare = [&](SweepCase& next) {
        if (next.entry.name == std::string_view("eglReleaseThread")) {
            layer.makeCurrent(EGL_NO_CONTEXT);
        }
        if (rules.prepare) rules.prepare(next);
    };
    sweepEgl(layer, egl_rules);
}

}  // namespace test
