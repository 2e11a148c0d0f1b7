#pragma once

#include <memory>

#include "core/loader.h"

namespace TAVI {

// The processed hook table, with the driver's libraries that it keeps open. It and the raw table
// are written at start-up only.
struct DDKHook : Hook {
    // Loads the driver and fills both tables. `dso` of the result is null when there is no driver.
    static DDKHook* load();
    // Closes the driver.
    static void unload();

    std::unique_ptr<Loader::DSO> dso;
};

}  // namespace TAVI
