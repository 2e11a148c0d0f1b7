#pragma once

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace TAVI::desktop {

// Variables to set on top of the launcher's own environment.
using Environment = std::map<std::string, std::string>;

// The launcher's own exit statuses, as env(1) has them.
inline constexpr int kLauncherFailed = 125;
inline constexpr int kCannotRun = 126;
inline constexpr int kNotFound = 127;

// How a process ended.
struct Ending {
    int status = 0;
    int signal = 0;    // the one that killed it, if any
    bool ran = false;  // false when the program could not be started
};

// Runs programs in the launcher's stead. From its construction on, the signals that would end the
// launcher are held for the program that runs or is run next, so that the clean-up always happens.
class ChildRunner {
public:
    ChildRunner();

    // Waits for the program to end. Complains when it cannot be started.
    Ending run(std::vector<std::string> command, const Environment& environment) const;

private:
    // Writes a byte to `failure` when the program cannot be run; the program's start closes it.
    [[noreturn]] void become(std::vector<std::string>& command, const Environment& environment,
                             int failure) const;
    Ending forwardSignalsUntilEnd(pid_t child) const;

    sigset_t held_;
    sigset_t inherited_mask_;
};

// Ends the launcher in the same way.
[[noreturn]] void endLike(Ending ending);

}  // namespace TAVI::desktop
