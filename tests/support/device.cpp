/*
 * Makes a temporary folder the root of a device and tells the layer of it through environment
 * variables, whose names are kept so that the destructor can unset them. Files, links and the log
 * are all reached through path, which puts the root in front and creates the folders above.
 */
#include "tests/support/device.h"

#include <cstdlib>
#include <fstream>

#include "platform/linux/environment.h"

namespace test {

namespace env = TAVI::platform::env;
namespace fs = std::filesystem;

std::string builtLibrary(std::string_view file_name) {
    return fs::path(TAVI_LIBRARY_DIR) / file_name;
}

Device::Device(const std::string& program_name)
    : root_(fs::temp_directory_path() / "layer-test-XXXXXX") {
    // mkdtemp replaces the X's within root_, so the variables can be set from it only afterwards.
    if (!mkdtemp(root_.data())) std::abort();
    setVariable(env::kRoot, root_);
    setVariable(env::kProgramName, program_name);
    setVariable(env::kLogFile, path("/log"));
}

Device::~Device() {
    for (const std::string& name : variables_) unsetenv(name.c_str());
    fs::remove_all(root_);
}

fs::path Device::path(std::string_view device_path) const {
    // Joined as strings, because the / operator of paths would drop the root before an absolute
    // path such as "/log".
    fs::path result = root_ + std::string(device_path);
    fs::create_directories(result.parent_path());
    return result;
}

void Device::write(std::string_view device_path, std::string_view content) const {
    fs::remove(path(device_path));  // it may be a link into the build
    std::ofstream(path(device_path)) << content;
}

void Device::install(std::string_view device_path, std::string_view file_name) const {
    fs::remove(path(device_path));
    fs::create_symlink(builtLibrary(file_name), path(device_path));
}

void Device::setProperty(const std::string& name, const std::string& value) {
    setVariable(env::propertyVariable(name), value);
}

void Device::setVariable(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    variables_.push_back(name);
}

std::vector<std::string> Device::log() const {
    std::vector<std::string> lines;
    std::ifstream file(path("/log"));
    for (std::string line; std::getline(file, line); lines.push_back(line)) {
        // Repeats until the line has no root left, as it may name several paths.
        for (size_t at; (at = line.find(root_)) != std::string::npos;) line.erase(at, root_.size());
    }
    return lines;
}

void Device::clearLog() const {
    fs::remove(path("/log"));
}

}  // namespace test
