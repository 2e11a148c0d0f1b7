#pragma once

#include <cstdint>
#include <string_view>

// The hash under which entry points are looked up, as the cases of a switch: the compiler refuses
// two listed names with one hash in the same switch. A text that no list has may still share a
// listed name's hash, so a lookup confirms the text with ifNamed.
constexpr uint32_t str2int(const char* s, int start = 0) {
    const std::string_view text(s + start);
    uint32_t hash = 5381;
    for (size_t i = text.size(); i-- > 0;) hash = (hash * 33) ^ static_cast<unsigned char>(text[i]);
    return hash;
}

// What a lookup found by the hash of `text`, if `text` is the name it was found under. Other texts
// share the hashes of names ("glicush" has glFlush's), and a program that asks for one must not get
// the named function; the compare costs a hit one pass over the text, and a miss nothing.
template <typename Found>
constexpr Found ifNamed(const char* text, std::string_view name, Found found) {
    return text == name ? found : Found{};
}
