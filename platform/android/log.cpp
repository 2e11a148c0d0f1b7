/*
 * Sends printf-style messages to Android's log. The build fails unless the priority numbers
 * checked here equal the platform's, since log() passes its number on unconverted.
 */
#include "platform/log.h"

#include <android/log.h>

#include <cstdarg>

namespace {

// Plugins pass these numbers through the descriptor's `log` service as they are.
constexpr bool isAndroidPriority(TAVI::platform::LogPriority ours, android_LogPriority theirs) {
    return static_cast<int>(ours) == static_cast<int>(theirs);
}
static_assert(isAndroidPriority(TAVI::platform::kLogDebug, ANDROID_LOG_DEBUG));
static_assert(isAndroidPriority(TAVI::platform::kLogWarning, ANDROID_LOG_WARN));
static_assert(isAndroidPriority(TAVI::platform::kLogError, ANDROID_LOG_ERROR));

}  // namespace

int TAVI::platform::log(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A variadic function cannot forward its own `...`, so the arguments travel as a va_list.
    const int result = __android_log_vprint(priority, tag, format, args);
    va_end(args);
    return result;
}
