/*
 * Builds a line in a fixed buffer and sends it to standard error, to the capture file, or to both.
 * The priority decides only about standard error; without a capture file, a line below the
 * threshold is dropped before any formatting.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/linux/environment.h"

namespace TAVI::platform {
namespace {

// The Android log cuts its lines at this length too.
constexpr int kLineLimit = 1024;

int lowestShownPriority() {
    const char* level = std::getenv(env::kLogLevel);
    return level ? std::atoi(level) : kLogWarning;
}

// A priority outside the string takes its nearest end: 3 gives D, 0 gives a question mark, 9 gives
// F.
char letterOf(int priority) {
    constexpr std::string_view kLetters = "??VDIWEF";
    return kLetters[std::clamp<int>(priority, 0, kLetters.size() - 1)];
}

// One write for each line, so that the lines of several threads and processes never mix.
bool writeLine(int file, std::string_view line) {
    return write(file, line.data(), line.size()) >= 0;
}

bool appendLine(const char* path, std::string_view line) {
    const int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const bool written = writeLine(file, line);
    close(file);
    return written;
}

}  // namespace

int log(int priority, const char* tag, const char* format, ...) {
    const bool shown = priority >= lowestShownPriority();
    const char* capture = std::getenv(env::kLogFile);
    if (!shown && !capture) return 0;

    const int callers_errno = errno;
    char text[kLineLimit];
    int length = std::snprintf(text, sizeof text, "%c/%.64s: ", letterOf(priority), tag ? tag : "");
    va_list args;
    va_start(args, format);
    length += std::max(0, std::vsnprintf(text + length, sizeof text - length, format, args));
    va_end(args);
    // vsnprintf answers the length that the whole text would have had. A total of 2000 is cut to
    // 1023 here, and the newline then replaces the terminating null.
    length = std::min(length, kLineLimit - 1);
    text[length++] = '\n';

    const std::string_view line(text, length);
    bool written = shown && writeLine(STDERR_FILENO, line);
    written |= capture && appendLine(capture, line);
    // The writes above may have changed errno, which a caller may still want to read after
    // logging.
    errno = callers_errno;
    return written;
}

}  // namespace TAVI::platform
