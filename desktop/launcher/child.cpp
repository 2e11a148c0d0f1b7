#include "desktop/launcher/child.h"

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

Ending ChildRunner::run(std::vector<std::string> command, const Environment& environment) const {
    const pid_t child = fork();
    if (child == 0) become(command, environment);
    if (child > 0) return forwardSignalsUntilEnd(child);
    complain(std::string("cannot start a process: ") + std::strerror(errno));
    return {.status = kLauncherFailed};
}

void ChildRunner::become(std::vector<std::string>& command, const Environment& environment) const {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the one deadly signal that cannot be passed on
    sigprocmask(SIG_SETMASK, &inherited_mask_, nullptr);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);

    std::vector<char*> arguments(command.size() + 1);
    for (size_t index = 0; index < command.size(); ++index)
        arguments[index] = command[index].data();
    execvp(command.front().c_str(), arguments.data());

    const int error = errno;
    complain("cannot run " + command.front() + ": " + std::strerror(error));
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
