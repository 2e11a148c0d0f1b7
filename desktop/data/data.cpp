// libTAVI_data.so: which features each platform wants, and for which applications. A device ships
// its own; these platforms and applications are examples.

#include <iterator>

#include "core/data_record.h"
#include "platform/visibility.h"

namespace {

// An unknown platform counts as the first, so the first wants nothing.
enum Platform { qv0000, qv1000, qv2000 };

constexpr TAVI::StoredName kPlatforms[] = {
    TAVI::storedName("qv0000"),
    TAVI::storedName("qv1000"),
    TAVI::storedName("qv2000"),
};

constexpr uint8_t kNowhere[] = {0};
constexpr uint8_t kGlt[] = {1 << qv1000 | 1 << qv2000};
constexpr uint8_t kSemaphore[] = {1 << qv1000 | 1 << qv2000};
constexpr uint8_t kGlt20[] = {1 << qv2000};

constexpr const char* kGltApps[] = {"com.example.game", "com.example.viewer"};
constexpr const char* kGlt20Apps[] = {"com.example.game"};

}  // namespace

extern "C" TAVI_EXPORT constinit const TAVI::DataRecord TAVI_DATA = {
    .reserved0 = 0,
    .platform_names = kPlatforms,
    .reserved1 = {},
    .platform_count = std::size(kPlatforms),
    .yb_bitmap = {kNowhere, std::size(kNowhere)},
    .lumo_bitmap = {kNowhere, std::size(kNowhere)},
    .glt_bitmap = {kGlt, std::size(kGlt)},
    .semaphore_bitmap = {kSemaphore, std::size(kSemaphore)},
    .glt20_bitmap = {kGlt20, std::size(kGlt20)},
    .glt_apps = {kGltApps, std::size(kGltApps)},
    .glt20_apps = {kGlt20Apps, std::size(kGlt20Apps)},
    .third_apps = {nullptr, 0},
};
