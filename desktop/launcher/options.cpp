/*
 * Turns the command line into Options and prints the launcher's messages. Parsing runs from left
 * to right, up to the first argument without a leading dash or just past `--`, and the rest
 * becomes the program's command unchanged. The first wrong argument ends it with a complaint and
 * no Options.
 */
#include "desktop/launcher/options.h"

#include <cstdio>
#include <sstream>

namespace TAVI::desktop {

const char kHelp[] =
    R"(usage: tavi-run [--plugins A,B] [--prop NAME=VALUE]... [--log] [--] PROGRAM [ARG...]

Runs an EGL and OpenGL ES program through libGLES_tavi.so, with Mesa as the driver.

  --plugins A,B      load these plugins, in this order, and enable them for PROGRAM (default: none).
                     Each is the name or path of a plugin library, or one of the built-in
                     api_profiler, glt, glt_shim, libTAVI_glt20 and libTAVI_semaphore.
                     glt threads a thread from its 27th swap on; for a program that swaps less,
                     list libwarm_up_plugin.so before glt
  --prop NAME=VALUE  set a system property, such as persist.glt.conformance=1
  --log              show the layer's debug lines too, on standard error
  --help             show this text

When no process of PROGRAM has entered the layer by its end, tavi-run says so on standard error,
and so it does when PROGRAM binds desktop OpenGL, whose calls go past the layer.

Signals are passed on to PROGRAM, and tavi-run ends as PROGRAM did. Its own exit statuses are 125
for a wrong option or a plugin that cannot be loaded, 126 for a program that cannot be run and 127
for one that is not found.
)";

namespace {

// Returning nullopt_t lets a caller complain and fail in a single return statement.
std::nullopt_t refuse(const std::string& why) {
    complain(why + " (try --help)");
    return std::nullopt;
}

void addPlugins(Options& options, const std::string& list) {
    std::istringstream names(list);
    for (std::string name; std::getline(names, name, ',');) {
        // Empty pieces are skipped, so "a,,b" gives a and b. A repeated --plugins adds to the
        // list.
        if (!name.empty()) options.plugins.push_back(name);
    }
}

bool addProperty(Options& options, const std::string& assignment) {
    const size_t equals = assignment.find('=');
    // The first equals sign divides: "a=b=c" sets a to "b=c", and "a=" sets it to nothing, but
    // "=b" and "a" are refused. A repeated name keeps its last value.
    if (equals == 0 || equals == std::string::npos) return false;
    options.properties[assignment.substr(0, equals)] = assignment.substr(equals + 1);
    return true;
}

}  // namespace

std::optional<Options> parseOptions(std::span<char* const> arguments) {
    Options options;
    auto next = arguments.begin();
    while (next != arguments.end() && **next == '-') {
        const std::string option = *next++;
        if (option == "--") break;
        if (option == "--help") {
            options.help = true;
        } else if (option == "--log") {
            options.log = true;
        } else if (option != "--plugins" && option != "--prop") {
            // Unknown options are turned away first, so the branches below deal only with the two
            // that take a value. That value is taken as it comes, even with a leading dash.
            return refuse("unknown option " + option);
        } else if (next == arguments.end()) {
            return refuse(option + " needs a value");
        } else if (option == "--plugins") {
            addPlugins(options, *next++);
        } else if (!addProperty(options, *next++)) {
            return refuse("--prop takes NAME=VALUE");
        }
    }
    options.command.assign(next, arguments.end());
    // --help does not stop the parsing, so a wrong option after it is still refused; it only lifts
    // the need for a program.
    if (options.command.empty() && !options.help) return refuse("no program to run");
    return options;
}

void complain(const std::string& message) {
    std::fprintf(stderr, "tavi-run: %s\n", message.c_str());
}

}  // namespace TAVI::desktop
