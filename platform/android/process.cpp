/*
 * Answers from the C library; here paths stay as they are and the program's entry needs no note.
 */
#include "platform/process.h"

#include <stdlib.h>
#include <unistd.h>

namespace TAVI::platform {

const char* programName() {
    const char* name = getprogname();
    return name ? name : "";
}

std::string systemPath(const std::string& path) {
    return path;
}

pid_t threadId() {
    return gettid();
}

void noteProgramEntered() {}

}  // namespace TAVI::platform
