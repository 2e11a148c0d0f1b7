#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// The path of a library in the build's lib/ folder.
std::string builtLibrary(std::string_view file_name);

// What the layer sees of a device: a temporary root, system properties, the name of the process and
// the log. It works through the environment, so there is one at a time, and it undoes its settings.
class Device {
public:
    explicit Device(const std::string& program_name);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Paths are the device's own, such as "/vendor/etc/tavi_dev.cfg". Folders are made as needed.
    std::filesystem::path path(std::string_view device_path) const;
    void write(std::string_view device_path, std::string_view content) const;
    // Puts a library of the build there, in place of whatever was.
    void install(std::string_view device_path, std::string_view file_name) const;

    void setProperty(const std::string& name, const std::string& value);
    void setVariable(const std::string& name, const std::string& value);

    // Every line so far, as in "D/libTAVI: text", with the root left out of paths.
    std::vector<std::string> log() const;
    void clearLog() const;

private:
    std::string root_;
    std::vector<std::string> variables_;
};

}  // namespace test
