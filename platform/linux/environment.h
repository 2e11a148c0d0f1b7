#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// The environment variables through which a launcher or a test plays the device on Linux.
namespace TAVI::platform::env {

// The lowest priority that is logged: 3 for everything. Warnings and errors by default.
inline constexpr char kLogLevel[] = "TAVI_LOG_LEVEL";
// A file to which every line is appended as well, whatever its priority.
inline constexpr char kLogFile[] = "TAVI_LOG_FILE";
// The name of the process, in place of the executable's.
inline constexpr char kProgramName[] = "TAVI_PROGRAM_NAME";
// The folder that holds "vendor", "system" and "data".
inline constexpr char kRoot[] = "TAVI_ROOT";
// A file that the layer makes when a call of the program first reaches it, in any process.
inline constexpr char kEnteredFile[] = "TAVI_ENTERED_FILE";
// A file that the loader makes when the program binds desktop OpenGL, which the layer lacks.
inline constexpr char kDesktopGlFile[] = "TAVI_DESKTOP_GL_FILE";
// When set, no key's storage can be found, so that the host borrows the driver's thread word.
inline constexpr char kNoKeyProbe[] = "TAVI_NO_KEY_PROBE";

// The variable that holds a system property: TAVI_PROP_ro_board_platform for "ro.board.platform".
inline std::string propertyVariable(std::string property) {
    std::replace(property.begin(), property.end(), '.', '_');
    return "TAVI_PROP_" + property;
}

// Makes the file that the variable `name` names, if set: a sign for whoever started the program.
inline void makeFileNamedBy(const char* name) {
    const char* file = std::getenv(name);
    if (!file) return;
    const int descriptor = open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor >= 0) close(descriptor);
}

}  // namespace TAVI::platform::env
