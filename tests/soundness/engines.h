#pragma once

#include <sys/prctl.h>

#include <ostream>
#include <string>

namespace soundness {

// `glt` goes threaded at this swap of a thread that asks no questions.
inline constexpr int kSwapsUntilThreaded = 27;

struct Engine {
    const char* plugin;
    const char* thread;  // how its threads' names begin
};

inline std::ostream& operator<<(std::ostream& out, const Engine& engine) {
    return out << engine.plugin;
}

inline constexpr Engine kGlt = {"glt", "glt worker"};
inline constexpr Engine kGlt20 = {"libTAVI_glt20", "glt20_"};

inline std::string nameOfThisThread() {
    char name[16] = "";
    prctl(PR_GET_NAME, name);
    return name;
}

}  // namespace soundness
