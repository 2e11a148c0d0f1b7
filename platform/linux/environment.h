#pragma once

#include <algorithm>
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
// When set, no key's storage can be found, so that the host borrows the driver's thread word.
inline constexpr char kNoKeyProbe[] = "TAVI_NO_KEY_PROBE";

// The variable that holds a system property: TAVI_PROP_ro_board_platform for "ro.board.platform".
inline std::string propertyVariable(std::string property) {
    std::replace(property.begin(), property.end(), '.', '_');
    return "TAVI_PROP_" + property;
}

}  // namespace TAVI::platform::env
