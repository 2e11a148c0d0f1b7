/*
 * Builds a temporary directory tree that stands in for a device's file system, and the variables
 * that lead a program to it. Setting up goes in order: the root, the driver link, the
 * configuration, and last the environment, which stays empty if an earlier step fails. The
 * destructor removes the tree, so the object must outlive the programs that use it.
 */
#include "desktop/launcher/device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/linux/environment.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace TAVI::desktop {
namespace {

namespace env = platform::env;
namespace fs = std::filesystem;

// The configuration cuts longer section names.
constexpr size_t kLongestName = 127;

std::string variable(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The program's children inherit the name, so it may be a script or a debugger.
std::string programName(const Options& options) {
    const std::string file_name = fs::path(options.command.front()).filename();
    // The cut is made here, so that the section header and the variable set in environmentFor
    // carry the same name.
    return variable(env::kProgramName, file_name).substr(0, kLongestName);
}

// The shim has no key of its own.
std::string enablingKey(const std::string& plugin) {
    return plugin == "glt_shim" ? "glt" : plugin;
}

// The place of a device's `path` under `root`, with its folder made.
fs::path prepare(const fs::path& root, const char* path) {
    // Joining an absolute path would discard `root`, hence relative_path(): /vendor/lib under
    // /tmp/x becomes /tmp/x/vendor/lib.
    fs::path place = root / fs::path(path).relative_path();
    std::error_code shows_at_first_use;
    fs::create_directories(place.parent_path(), shows_at_first_use);
    return place;
}

bool installDriver(const fs::path& root) {
    std::error_code error;
    fs::create_directory_symlink(TAVI_BRIDGE_DIR, prepare(root, platform::kVendorLibraryDir),
                                 error);
    return !error;
}

bool writeConfiguration(const fs::path& root, const Options& options) {
    std::ofstream file(prepare(root, platform::kDevelopmentConfig));
    file << "[qvx_internal_only]\noverride=false\n\n[global]\n";
    for (const std::string& plugin : options.plugins) file << "PluginArray=" << plugin << '\n';
    file << "\n[" << programName(options) << "]\n";
    for (const std::string& plugin : options.plugins) file << enablingKey(plugin) << "=enable\n";
    // One check covers everything: a failed open or write leaves its mark on the stream, and
    // flushing brings out errors still held back by the buffer.
    return file.flush().good();
}

Environment environmentFor(const fs::path& root, const Options& options) {
    // With nothing inherited the colon is left out too, since the dynamic linker reads an empty
    // entry as the current directory.
    const std::string inherited_path = variable("LD_LIBRARY_PATH", "");
    Environment environment = {
        {"LD_LIBRARY_PATH",
         TAVI_LIBRARY_PATH + (inherited_path.empty() ? "" : ":" + inherited_path)},
        {env::kRoot, root},
        {env::kProgramName, programName(options)},
    };
    if (options.log) environment[env::kLogLevel] = std::to_string(platform::kLogDebug);
    for (const auto& [name, value] : options.properties) {
        environment[env::propertyVariable(name)] = value;
    }
    return environment;
}

}  // namespace

bool Device::setUp(const Options& options) {
    const std::string parent = variable("TMPDIR", "/tmp");
    std::string folder = parent + "/tavi-run.XXXXXX";
    std::error_code error;
    // mkdtemp writes the final name into `folder`. If it fails, root_ stays empty and the
    // destructor removes nothing.
    if (mkdtemp(folder.data())) root_ = fs::absolute(folder, error);
    if (root_.empty() || !installDriver(root_) || !writeConfiguration(root_, options)) {
        complain("cannot write under " + parent + ": " + std::strerror(errno));
        return false;
    }
    environment_ = environmentFor(root_, options);
    return true;
}

Device::~Device() {
    std::error_code nothing_to_be_done;
    // remove_all does not follow symbolic links, so the driver's link goes and the folder behind
    // it stays.
    if (!root_.empty()) fs::remove_all(root_, nothing_to_be_done);
}

}  // namespace TAVI::desktop
