#include "desktop/launcher/child.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "desktop/launcher/options.h"

namespace TAVI::desktop {

ChildRunner::ChildRunner() {
    sigfillset(&held_);
    // Job control must stop the launcher too, or the shell would go on waiting for it.
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) sigdelset(&held_, stop);
    sigprocmask(SIG_BLOCK, &held_, &inherited_mask_);
    std::signal(SIGCHLD, SIG_DFL);  // were it ignored, the child's status would be lost
}

namespace {

// Whether the child reached its program: then its end of `failure` was closed on exec, with nothing
// written to it.
bool reachedProgram(int failure) {
    char byte = 0;
    ssize_t got = 0;
    do got = read(failure, &byte, 1);
    while (got < 0 && errno == EINTR);
    return got == 0;
}

Ending cannotStart(int error) {
    complain(std::string("cannot start a process: ") + std::strerror(error));
    return {.status = kLauncherFailed};
}

}  // namespace

Ending ChildRunner::run(std::vector<std::string> command, const Environment& environment) const {
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0) return cannotStart(errno);
    const pid_t child = fork();
    if (child == 0) {
        close(failure[0]);
        become(command, environment, failure[1]);
    }
    const int error = errno;
    close(failure[1]);
    const bool ran = child > 0 && reachedProgram(failure[0]);
    close(failure[0]);
    if (child < 0) return cannotStart(error);

    Ending ending = forwardSignalsUntilEnd(child);
    ending.ran = ran;
    return ending;
}

void ChildRunner::become(std::vector<std::string>& command, const Environment& environment,
                         int failure) const {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the one deadly signal that cannot be passed on
    sigprocmask(SIG_SETMASK, &inherited_mask_, nullptr);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);

    std::vector<char*> arguments(command.size() + 1);
    for (size_t index = 0; index < command.size(); ++index)
        arguments[index] = command[index].data();
    execvp(command.front().c_str(), arguments.data());

    const int error = errno;
    complain("cannot run " + command.front() + ": " + std::strerror(error));
    const char failed = 1;
    [[maybe_unused]] const ssize_t told = write(failure, &failed, 1);
    _exit(error == ENOENT ? kNotFound : kCannotRun);
}

Ending ChildRunner::forwardSignalsUntilEnd(pid_t child) const {
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        siginfo_t info;
        const int signal = sigwaitinfo(&held_, &info);
        if (signal < 0 || signal == SIGCHLD) continue;
        // The terminal sends its keys' signals to the child as well.
        const bool typed = info.si_code == SI_KERNEL && (signal == SIGINT || signal == SIGQUIT);
        if (!typed) kill(child, signal);
    }
    if (WIFSIGNALED(status)) return {.signal = WTERMSIG(status)};
    return {.status = WEXITSTATUS(status)};
}

void endLike(Ending ending) {
    if (ending.signal != 0) {
        const rlimit no_core = {};  // the launcher's would overwrite the program's
        setrlimit(RLIMIT_CORE, &no_core);
        std::signal(ending.signal, SIG_DFL);
        std::raise(ending.signal);

        sigset_t deadly;
        sigemptyset(&deadly);
        sigaddset(&deadly, ending.signal);
        sigprocmask(SIG_UNBLOCK, &deadly, nullptr);
        ending.status = 128 + ending.signal;  // a container's first process survives it
    }
    std::exit(ending.status);
}

}  // namespace TAVI::desktop
