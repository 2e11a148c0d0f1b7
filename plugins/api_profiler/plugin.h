#pragma once

#include "core/plugin_descriptor.h"

namespace TAVI {

// "api_profiler": logs, for each call, the time and the cycles that the rest of the chain takes on
// the calling thread.
TAVI_plugin_t* get_api_profiler_sym();

}  // namespace TAVI
