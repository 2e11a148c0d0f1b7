/*
 * Opens the data library once, at the first question, and answers from the record it exports. The
 * platform's id is found by matching the board property against the record's encoded names, and
 * that id then picks one bit in each feature's bitmap. Unloading is final: from then on there is
 * no record, so ids are 0, features are off and list requests fail.
 */
#include "core/data.h"

#include <string>

#include "platform/immortal.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/properties.h"
#include "platform/shared_library.h"

namespace TAVI {
namespace {

using platform::SharedLibrary;

constexpr char kLibraryName[] = "libTAVI_data.so";

SharedLibrary openDataLibrary() {
    // A library found by its bare name wins over the one in the vendor directory, which is tried
    // only when this open fails.
    if (SharedLibrary library = SharedLibrary::open(kLibraryName)) {
        TAVI_LOGD("tavi [updated] data loaded");
        return library;
    }
    const std::string path = platform::systemPath(platform::kVendorLibraryDir) + "/" + kLibraryName;
    if (SharedLibrary library = SharedLibrary::open(path)) {
        TAVI_LOGD("tavi [system] data loaded");
        return library;
    }
    TAVI_LOGE("load [plugin][system] data: %s failed, err: %s", path.c_str(),
              SharedLibrary::lastError());
    TAVI_LOGE("tavi load data failed!!");
    return {};
}

struct DataLibrary;

constinit DataLibrary* opened_library = nullptr;
constinit bool unloaded = false;

struct DataLibrary {
    DataLibrary() {
        if (library && !record) TAVI_LOGE("could not find tavi data!!");
        // Lets unload_tavi_data() reach the library without calling get_tavi_data(), which could
        // open it just to close it.
        opened_library = this;
    }

    // Must stay declared before `record`, whose initializer looks up a symbol in it.
    SharedLibrary library = openDataLibrary();
    const DataRecord* record = static_cast<const DataRecord*>(library.symbol("TAVI_DATA"));
};

std::string decode_symbol(const StoredName& stored) {
    std::string name;
    for (const uint8_t byte : stored.bytes) {
        if (byte == 0) break;
        // Undoes the stored rotation: 'a' is 0x61, is stored as 0x0B, and rotating that right by 3
        // gives 0x61 again.
        name += static_cast<char>(std::rotr(byte, kNameRotation));
    }
    return name;
}

uint32_t findPlatform(const DataRecord& record) {
    const std::string board = platform::property("ro.board.platform", "qv0000");
    for (uint32_t id = 0; record.platform_names && id < record.platform_count; ++id) {
        if (decode_symbol(record.platform_names[id]) == board) return id;
    }
    // 0 is also the id of the first name, so an unlisted board gets the first platform's bits.
    return 0;
}

bool hasBit(const PlatformBitmap& bitmap, uint32_t id) {
    // Platform 10 is bit 2 of byte 1. An id past the end of the bitmap counts as not wanted.
    return bitmap.bits && id / 8 < bitmap.length && ((bitmap.bits[id / 8] >> (id % 8)) & 1);
}

bool isWanted(PlatformBitmap DataRecord::*bitmap) {
    const DataRecord* record = get_tavi_data();
    return record && hasBit(record->*bitmap, get_platform_id());
}

}  // namespace
}  // namespace TAVI

using TAVI::DataRecord;

const DataRecord* get_tavi_data() {
    // Tested before the static below, so that a first call after unloading does not open the
    // library.
    if (TAVI::unloaded) return nullptr;
    static TAVI::Immortal<TAVI::DataLibrary> data;
    return data->record;
}

void unload_tavi_data() {
    // Set before closing, since the record lies inside the library.
    TAVI::unloaded = true;
    if (TAVI::opened_library) TAVI::opened_library->library.close();
}

uint32_t get_platform_id() {
    const DataRecord* record = get_tavi_data();
    if (!record) return 0;
    // Searched once and then remembered; the null check above still makes the answer 0 after
    // unloading.
    static const uint32_t id = TAVI::findPlatform(*record);
    return id;
}

bool enable_yb() {
    return TAVI::isWanted(&DataRecord::yb_bitmap);
}

bool enable_lumo() {
    return TAVI::isWanted(&DataRecord::lumo_bitmap);
}

bool enable_glt() {
    return TAVI::isWanted(&DataRecord::glt_bitmap);
}

bool enable_glt20() {
    return TAVI::isWanted(&DataRecord::glt20_bitmap);
}

bool enable_semaphore() {
    // The first platform's bit stands for every platform.
    const DataRecord* record = get_tavi_data();
    return (record && TAVI::hasBit(record->semaphore_bitmap, 0)) ||
           TAVI::isWanted(&DataRecord::semaphore_bitmap);
}

int TAVI_get_default_app_list(uint32_t type, const char* const** list, uint64_t* count) {
    constexpr TAVI::AppList DataRecord::*kLists[] = {&DataRecord::glt_apps, &DataRecord::glt20_apps,
                                                     &DataRecord::third_apps};
    const DataRecord* record = get_tavi_data();
    // Type 0 is refused too, as `type - 1` would wrap around; type 2 reads kLists[1], the glt20
    // list.
    if (!record || type < 1 || type > std::size(kLists)) return 1;
    const TAVI::AppList& apps = record->*kLists[type - 1];
    *list = apps.names;
    *count = apps.count;
    return 0;
}
