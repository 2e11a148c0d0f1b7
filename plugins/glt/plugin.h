#pragma once

#include "core/plugin_descriptor.h"

// "glt": moves each application thread's GL work to a worker thread. docs/glt.md tells how.
namespace TAVI {

TAVI_plugin_t* get_glt_sym();

}  // namespace TAVI
