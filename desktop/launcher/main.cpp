// tavi-run: runs an unmodified program through the layer. See kHelp in options.cpp.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "desktop/launcher/child.h"
#include "desktop/launcher/device.h"
#include "desktop/launcher/options.h"
#include "platform/linux/environment.h"
#include "platform/log.h"

namespace TAVI::desktop {
namespace {

// The first of the plugins that the log of a start-up does not report as loaded.
std::optional<std::string> findMissingPlugin(const Options& options, const std::string& log_file) {
    std::ifstream file(log_file);
    const std::string log(std::istreambuf_iterator<char>(file), {});
    for (const std::string& plugin : options.plugins) {
        if (log.find("plugin: " + plugin + " loaded.\n") == std::string::npos) return plugin;
    }
    return std::nullopt;
}

// The layer skips a plugin that it cannot load, and the program would run without it. So the layer
// is first loaded in a process of its own. Answers how to end, or nothing when all is well.
std::optional<Ending> tryPlugins(const ChildRunner& runner, const Device& device,
                                 const Options& options) {
    if (options.plugins.empty()) return std::nullopt;

    const std::string log_file = device.root() / "start-up.log";
    Environment environment = device.environment();
    environment[platform::env::kLogFile] = log_file;
    environment[platform::env::kLogLevel] = std::to_string(platform::kLogError + 1);
    const Ending trial = runner.run({TAVI_LOAD_ONLY_COMMAND}, environment);
    if (trial.signal != 0) {
        complain(std::string("while loading the plugins: ") + strsignal(trial.signal));
        return trial;
    }

    const std::optional<std::string> missing = findMissingPlugin(options, log_file);
    if (!missing) return std::nullopt;
    if (options.log) std::clog << std::ifstream(log_file).rdbuf();
    complain("cannot load plugin " + *missing + (options.log ? "" : " (--log shows why)"));
    return Ending{.status = kLauncherFailed};
}

// A program can draw without the layer, and would then look as if it ran through it. The layer
// makes the file at the first lookup of any process of the program, so its absence is the sign.
Ending runProgram(const ChildRunner& runner, const Device& device, const Options& options) {
    const std::filesystem::path entered = device.root() / "entered";
    Environment environment = device.environment();
    environment[platform::env::kEnteredFile] = entered;
    const Ending ending = runner.run(options.command, environment);

    std::error_code unknown;
    if (ending.ran && !std::filesystem::exists(entered, unknown)) {
        complain(
            "no call of the program entered the layer: it may draw through GLX or "
            "libGL.so.1 (SDL2 does on X11 unless SDL_VIDEO_X11_FORCE_EGL=1), or open libEGL "
            "by its full path; see docs/desktop.md");
    }
    return ending;
}

Ending launch(const Options& options) {
    const ChildRunner runner;
    Device device;
    if (!device.setUp(options)) return {.status = kLauncherFailed};
    if (const std::optional<Ending> failure = tryPlugins(runner, device, options)) return *failure;
    return runProgram(runner, device, options);
}

}  // namespace
}  // namespace TAVI::desktop

int main(int argc, char** argv) {
    using namespace TAVI::desktop;
    const std::optional<Options> options = parseOptions({argv + 1, argv + argc});
    if (!options) return kLauncherFailed;
    if (options->help) return std::fputs(kHelp, stdout) < 0 ? kLauncherFailed : 0;
    endLike(launch(*options));
}
