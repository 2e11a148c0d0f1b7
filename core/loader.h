#pragma once

#include <memory>

#include "core/hook_table.h"
#include "platform/shared_library.h"

namespace TAVI {

using Hook = TAVI_hook_t;

// Finds and opens the driver.
namespace Loader {

// The driver's libraries. A driver that is one library has only `egl`.
struct DSO {
    ~DSO();

    platform::SharedLibrary egl;
    platform::SharedLibrary gles1;
    platform::SharedLibrary gles2;
};

// Fills `hook` with the driver's functions, TAVI_noop where it has none. Null without a driver.
std::unique_ptr<DSO> initDDKHook(Hook& hook);

}  // namespace Loader
}  // namespace TAVI
