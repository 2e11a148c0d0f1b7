// The configuration of a device without a development file: what the system properties and the data
// library ask for.

#include <algorithm>
#include <cstdlib>

#include "core/data.h"
#include "core/ini.h"
#include "platform/log.h"
#include "platform/properties.h"
#include "platform/visibility.h"

extern "C" {
TAVI_EXPORT int get_glt_version();
TAVI_EXPORT void get_glt_list(const char* const** names, uint64_t* count);
TAVI_EXPORT void get_glt20_list(const char* const** names, uint64_t* count);
}

namespace {

using TAVI::AppList;
using TAVI::DataRecord;

// The values of "persist.glt.version".
enum ThreadingChoice { kByPlatform = -1, kNone = 0, kGlt = 1, kGlt20 = 2 };

constexpr char kLumoPlugin[] = "libTAVI_lumo.so";
constexpr char kGltPlugin[] = "glt";
constexpr char kGlt20Plugin[] = "libTAVI_glt20";

// The member pointer picks which list of the record to read, so both plugins share this code.
// Without a record the list is empty.
AppList defaultApps(AppList DataRecord::*list) {
    const DataRecord* record = get_tavi_data();
    return record ? record->*list : AppList{};
}

void handOut(const AppList& apps, const char* const** names, uint64_t* count) {
    *names = apps.names;
    *count = apps.count;
}

bool contains(const WL::Values& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The override lists decide only when they disagree about the name: on the on-list alone it is
// added, on the off-list alone it is left out. A name on both or on neither keeps its place in, or
// absence from, the static list.
bool should_add_plugin(std::string_view name, const WL::Values& static_list,
                       const WL::Values& on_list, const WL::Values& off_list) {
    const bool on = contains(on_list, name);
    return on != contains(off_list, name) ? on : contains(static_list, name);
}

}  // namespace

// The property wins over the platform checks unless it is -1, and glt20 is asked about before glt.
// Text that is no number becomes 0 in atoi and so means kNone.
int get_glt_version() {
    const int choice = std::atoi(TAVI::platform::property("persist.glt.version", "-1").c_str());
    if (choice != kByPlatform) return choice;
    if (enable_glt20()) return kGlt20;
    return enable_glt() ? kGlt : kNone;
}

void get_glt_list(const char* const** names, uint64_t* count) {
    handOut(defaultApps(&DataRecord::glt_apps), names, count);
}

void get_glt20_list(const char* const** names, uint64_t* count) {
    handOut(defaultApps(&DataRecord::glt20_apps), names, count);
}

void WL::add_static_plugin(const char* name) {
    sections[kGlobalSection][kPluginListKey].emplace_back(name);
}

void WL::load_static_config() {
    sections.clear();
    if (TAVI::platform::property("vendor.debug.gpu.provider", "") == "tavi") {
        TAVI_LOGD("tavi add trace layer");
        add_static_plugin("libTAVI_trace.so");
    }
    if (enable_yb()) add_static_plugin("libTAVI_yb.so");
    if (enable_lumo()) add_static_plugin(kLumoPlugin);
    if (enable_semaphore()) add_static_plugin("libTAVI_semaphore");

    const int choice = get_glt_version();
    // The property's number comes through unchecked, so a value such as 3 ends here too, with no
    // threading plugin added.
    if (choice != kGlt && choice != kGlt20) return;
    const char* plugin = choice == kGlt ? kGltPlugin : kGlt20Plugin;
    const AppList apps =
        defaultApps(choice == kGlt ? &DataRecord::glt_apps : &DataRecord::glt20_apps);
    add_static_plugin(plugin);
    // Each listed app becomes a section of its own, with the plugin as key: for choice 1 and an
    // app "a.b", sections["a.b"]["glt"] gets "enable". A null list or a null name in it is
    // skipped.
    for (uint64_t i = 0; apps.names && i < apps.count; ++i) {
        if (apps.names[i]) sections[apps.names[i]][plugin].emplace_back("enable");
    }
}

void WL::load_overridden_config() {
    // Both lists are copies, because load_static_config() clears the sections they come from.
    const Values on_list = sections["override_on"][kPluginListKey];
    const Values off_list = sections["override_off"][kPluginListKey];
    load_static_config();

    Values& plugins = sections[kGlobalSection][kPluginListKey];
    Values narrowed;
    for (const char* name : {kLumoPlugin, kGltPlugin}) {
        // The decision reads the static list through `plugins`, so the result is gathered apart
        // and moved in after the loop. With lumo in the static list and on the off-list alone,
        // lumo is dropped.
        if (should_add_plugin(name, plugins, on_list, off_list)) narrowed.emplace_back(name);
    }
    plugins = std::move(narrowed);
}
