#pragma once

#include <cstdint>
#include <string_view>

// The hash under which entry points are looked up. Lookups compare hashes alone, as the cases of a
// switch, so the compiler refuses two names with one hash.
constexpr uint32_t str2int(const char* s, int start = 0) {
    const std::string_view text(s + start);
    uint32_t hash = 5381;
    for (size_t i = text.size(); i-- > 0;) hash = (hash * 33) ^ static_cast<unsigned char>(text[i]);
    return hash;
}
