#pragma once

#include <string>
#include <vector>

#include "core/data_record.h"
#include "core/plugin_descriptor.h"
#include "platform/log.h"
#include "platform/shared_library.h"
#include "tests/support/device.h"

namespace test {

// Opens one of the blank libraries ahead of the layer, which then finds what the test put in it.
class BlankLibrary {
public:
    explicit BlankLibrary(const std::string& file_name)
        : library_(TAVI::platform::SharedLibrary::open(builtLibrary(file_name))) {}

    TAVI_plugin_t& plugin() const {
        return *static_cast<TAVI_plugin_t*>(library_.symbol("TAVI_PLUGIN_T_SYM"));
    }

    TAVI::DataRecord& data() const {
        return *static_cast<TAVI::DataRecord*>(library_.symbol("TAVI_DATA"));
    }

    // Leaves the layer as the library's only user.
    void letGo() { library_.close(); }

private:
    TAVI::platform::SharedLibrary library_;
};

// Puts an event of a test into the device's log.
inline void note(const std::string& event) {
    TAVI::platform::log(TAVI::platform::kLogDebug, "test", "%s", event.c_str());
}

// The events and closed libraries since the last call.
inline std::vector<std::string> takeNotes(const Device& device) {
    const std::string prefix = "D/test: ";
    std::vector<std::string> notes;
    for (const std::string& line : device.log()) {
        if (line.starts_with(prefix)) notes.push_back(line.substr(prefix.size()));
    }
    device.clearLog();
    return notes;
}

}  // namespace test
