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

// The entry point whose name has that hash.
std::optional<KnownName> findKnownName(uint32_t hash);

}  // namespace TAVI
