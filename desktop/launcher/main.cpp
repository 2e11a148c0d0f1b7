// tavi-run: runs an unmodified program through the layer. See kHelp in options.cpp.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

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

// How many letters must change to make one name the other.
size_t distance(const std::string& from, const std::string& to) {
    std::vector<size_t> row(to.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (const char letter : from) {
        size_t diagonal = row[0]++;
        for (size_t index = 1; index < row.size(); ++index) {
            const size_t replaced = diagonal + (letter == to[index - 1] ? 0 : 1);
            diagonal = row[index];
            row[index] = std::min({replaced, row[index] + 1, row[index - 1] + 1});
        }
    }
    return row.back();
}

// The built-in names, and the one that `name` is likely a misspelling of.
std::string builtInNames(const std::string& name) {
    std::string names;
    const char* nearest = nullptr;
    size_t nearest_distance = std::max<size_t>(2, name.size() / 4) + 1;
    for (const char* built_in : kBuiltInPlugins) {
        names += (names.empty() ? "" : ", ") + std::string(built_in);
        if (const size_t apart = distance(name, built_in); apart < nearest_distance) {
            nearest = built_in;
            nearest_distance = apart;
        }
    }
    return "the built-in plugins are " + names +
           (nearest ? std::string(": did you mean ") + nearest + "?" : "");
}

// The first engine takes a thread's GL work, and the second is left with none.
void warnOfIdleEngine(const Options& options) {
    std::vector<std::string> engines;
    for (const std::string& plugin : options.plugins) {
        if (std::find(std::begin(kEngines), std::end(kEngines), plugin) != std::end(kEngines))
            engines.push_back(plugin);
    }
    if (engines.size() < 2) return;
    complain(engines[0] + " and " + engines[1] +
             " both move GL work to a thread of their own: only " + engines[0] +
             ", listed first, does, and " + engines[1] + " sees no GL call");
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
    if (!missing) {
        warnOfIdleEngine(options);
        return std::nullopt;
    }
    if (options.log) std::clog << std::ifstream(log_file).rdbuf();
    complain("cannot load plugin " + *missing + (options.log ? "" : " (--log shows why)") + "; " +
             builtInNames(*missing));
    return Ending{.status = kLauncherFailed};
}

// A program can draw without the layer, and would then look as if it ran through it. The layer
// makes the file at the first lookup of any process of the program, so its absence is the sign.
Ending runProgram(const ChildRunner& runner, const Device& device, const Options& options) {
    const std::filesystem::path entered = device.root() / "entered";
    const std::filesystem::path desktop_gl = device.root() / "desktop-gl";
    Environment environment = device.environment();
    environment[platform::env::kEnteredFile] = entered;
    environment[platform::env::kDesktopGlFile] = desktop_gl;
    const Ending ending = runner.run(options.command, environment);
    if (!ending.ran) return ending;

    std::error_code unknown;
    if (std::filesystem::exists(desktop_gl, unknown)) {
        complain(
            "the program bound desktop OpenGL (eglBindAPI(EGL_OPENGL_API)): its GL calls went "
            "past the layer, which has OpenGL ES only");
    }
    if (std::filesystem::exists(entered, unknown)) return ending;
    if (ending.signal != 0 || ending.status != 0) {
        complain(options.command.front() + " ended (" +
                 (ending.signal != 0 ? std::string(strsignal(ending.signal))
                                     : "status " + std::to_string(ending.status)) +
                 ") before any call of it entered the layer");
    } else {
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
