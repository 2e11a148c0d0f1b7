#pragma once

#include <filesystem>
#include <string>

#include "desktop/launcher/child.h"
#include "desktop/launcher/options.h"

namespace TAVI::desktop {

// What a device would have, for one run: a temporary root with the driver and the configuration,
// which is removed with this object.
class Device {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    // Complains when it fails.
    bool setUp(const Options& options);

    const std::filesystem::path& root() const { return root_; }

    // What puts a program on this device.
    const Environment& environment() const { return environment_; }

private:
    std::filesystem::path root_;
    Environment environment_;
};

}  // namespace TAVI::desktop
