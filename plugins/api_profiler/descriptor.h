#pragma once

#include "core/plugin_descriptor.h"
#include "platform/log.h"
#include "platform/visibility.h"

namespace TAVI::profiler {

// Holds the host's services from before init on.
extern TAVI_HIDDEN TAVI_plugin_t descriptor;

template <class... Args>
void logLine(const char* format, Args... args) {
    descriptor.log(platform::kLogDebug, "api_profiler", format, args...);
}

}  // namespace TAVI::profiler
