#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/environment.h"
#include "tests/support/headless_egl.h"

namespace TAVI::test {

// Starts an application as a device does: the loader takes the layer's entry points first, then the
// process forks, and only the child gets its name. Returns in the child; the parent passes on its
// exit status. Must come before headlessDisplay().
inline void continueInForkedProcess(const char* name) {
    eglGetError();
    const pid_t child = fork();
    require(child >= 0, "fork");
    if (child == 0) {
        setenv(platform::env::kProgramName, name, 1);
        return;
    }
    int status = 0;
    require(waitpid(child, &status, 0) == child && WIFEXITED(status), "the forked process");
    std::_Exit(WEXITSTATUS(status));
}

}  // namespace TAVI::test
