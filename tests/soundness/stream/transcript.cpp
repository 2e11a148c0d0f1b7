/*
 * Builds the text of a run in one string, to which steps, answers and the calls of the header's
 * template add, and writes it to standard output in flush, which then empties it.
 */
#include "tests/soundness/stream/transcript.h"

#include <charconv>
#include <cstdio>

namespace soundness {

void Transcript::step(std::string_view name) {
    text_.append("step ").append(std::to_string(++steps_)).append(": ").append(name) += '\n';
}

void Transcript::answer(std::string_view what, int64_t value) {
    text_.append("  = ").append(what);
    writeInteger(value);
    text_ += '\n';
}

void Transcript::answer(std::string_view what, std::span<const uint8_t> bytes) {
    uint64_t hash = bytes.size();
    for (const uint8_t byte : bytes) hash = scatter(hash + byte);
    // The shift clears the top bit, so the cast cannot give a negative number.
    answer(what, static_cast<int64_t>(hash >> 1));
}

void Transcript::expect(std::string_view what, bool holds) {
    text_.append(holds ? "  = " : "  WRONG: ").append(what) += '\n';
}

void Transcript::flush() {
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    std::fflush(stdout);
    text_.clear();
}

// Most large numbers are enumerants, which are looked up in hexadecimal.
void Transcript::writeInteger(int64_t value) {
    const bool large = value >= GL_NEVER;
    // The text has no end mark, so its length comes from ptr: 511 gives "511" and 512, which is
    // GL_NEVER, gives "0x200".
    char digits[24];
    text_ += large ? " 0x" : " ";
    text_.append(digits, std::to_chars(digits, std::end(digits), value, large ? 16 : 10).ptr);
}

}  // namespace soundness
