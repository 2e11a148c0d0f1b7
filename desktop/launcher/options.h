#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace TAVI::desktop {

// The launcher's command line.
struct Options {
    std::vector<std::string> plugins;
    std::map<std::string, std::string> properties;
    bool log = false;
    bool help = false;
    std::vector<std::string> command;  // empty only with `help`
};

extern const char kHelp[];

// The plugins that the layer has built in, in the order that `--help` lists them.
inline constexpr const char* kBuiltInPlugins[] = {"api_profiler", "glt", "glt_shim",
                                                  "libTAVI_glt20", "libTAVI_semaphore"};

// Both move a thread's GL work to a thread of their own; with both listed, the second sees no work.
inline constexpr const char* kEngines[] = {"glt", "libTAVI_glt20"};

// Nothing, after a complaint, when the arguments are wrong.
std::optional<Options> parseOptions(std::span<char* const> arguments);

// Tells the user what went wrong, in one line.
void complain(const std::string& message);

}  // namespace TAVI::desktop
