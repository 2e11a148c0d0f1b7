#pragma once

namespace TAVI::platform {

// The priorities of the Android log.
enum LogPriority : int { kLogDebug = 3, kLogWarning = 5, kLogError = 6 };

// Writes one line. The signature is that of the descriptor's `log` service.
__attribute__((format(printf, 3, 4))) int log(int priority, const char* tag, const char* format,
                                              ...);

}  // namespace TAVI::platform

// Lines under the library's own tag.
#define TAVI_LOGD(...) TAVI::platform::log(TAVI::platform::kLogDebug, "libTAVI", __VA_ARGS__)
#define TAVI_LOGW(...) TAVI::platform::log(TAVI::platform::kLogWarning, "libTAVI", __VA_ARGS__)
#define TAVI_LOGE(...) TAVI::platform::log(TAVI::platform::kLogError, "libTAVI", __VA_ARGS__)
