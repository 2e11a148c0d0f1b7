/*
 * Describes the process and its surroundings, letting environment variables override what the
 * system would say.
 */
#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/environment.h"

namespace TAVI::platform {

const char* programName() {
    const char* name = std::getenv(env::kProgramName);
    return name ? name : program_invocation_short_name;
}

std::string systemPath(const std::string& path) {
    const char* root = std::getenv(env::kRoot);
    return root ? root + path : path;
}

// Android's C library remembers the id; here gettid() asks the kernel each time.
pid_t threadId() {
    static thread_local pid_t id = 0;
    if (id == 0) [[unlikely]] {
        // A forked child starts with a copy of the forking thread's id, which is wrong there, so
        // the handler clears it and the next call asks again. The static registers it once per
        // process.
        [[maybe_unused]] static const int forget_in_child =
            pthread_atfork(nullptr, nullptr, [] { id = 0; });
        id = gettid();
    }
    return id;
}

void noteProgramEntered() {
    env::makeFileNamedBy(env::kEnteredFile);
}

}  // namespace TAVI::platform
