#pragma once

namespace TAVI::profiler {

// The timing wrapper of an entry point, the same for both GL tables, or null.
void* api_profiler_get_address(const char* name, int table);

}  // namespace TAVI::profiler
