#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tables/prototype.h"

namespace TAVI {

struct KnownName {
    List list;
    size_t index;
    void* entry_point;
};

// The entry point of that name.
std::optional<KnownName> findKnownName(const char* text);

}  // namespace TAVI
