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

// Nothing, after a complaint, when the arguments are wrong.
std::optional<Options> parseOptions(std::span<char* const> arguments);

// Tells the user what went wrong, in one line.
void complain(const std::string& message);

}  // namespace TAVI::desktop
