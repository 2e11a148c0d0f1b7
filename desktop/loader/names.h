#pragma once

#include "tables/prototype.h"

namespace TAVI::desktop {

// One of the functions that the loader offers to programs.
struct Stub {
    const char* name;
    void (*address)();
};

// Both in list order.
extern const char* const kEglNames[kEglCount];
extern const Stub kGlStubs[kGlCount];

}  // namespace TAVI::desktop
