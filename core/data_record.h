#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The record that libTAVI_data.so exports as "TAVI_DATA". That library ships apart from the layer,
// so the layout is fixed.
namespace TAVI {

// A platform's name, each character rotated left by kNameRotation bits, ended by a zero byte.
struct StoredName {
    uint8_t bytes[16];
};

inline constexpr int kNameRotation = 3;

// Bit (p mod 8) of byte (p div 8) says whether a feature is wanted on platform p.
struct PlatformBitmap {
    const uint8_t* bits;
    uint64_t length;  // in bytes
};

struct AppList {
    const char* const* names;
    uint64_t count;
};

struct DataRecord {
    uint64_t reserved0;
    const StoredName* platform_names;  // a platform's id is its place here
    uint64_t reserved1[3];
    uint64_t platform_count;
    PlatformBitmap yb_bitmap;
    PlatformBitmap lumo_bitmap;
    PlatformBitmap glt_bitmap;
    PlatformBitmap semaphore_bitmap;
    PlatformBitmap glt20_bitmap;
    AppList glt_apps;
    AppList glt20_apps;
    AppList third_apps;
};

static_assert(sizeof(DataRecord) == 176);
static_assert(offsetof(DataRecord, platform_names) == 8);
static_assert(offsetof(DataRecord, platform_count) == 40);
static_assert(offsetof(DataRecord, yb_bitmap) == 48);
static_assert(offsetof(DataRecord, lumo_bitmap) == 64);
static_assert(offsetof(DataRecord, glt_bitmap) == 80);
static_assert(offsetof(DataRecord, semaphore_bitmap) == 96);
static_assert(offsetof(DataRecord, glt20_bitmap) == 112);
static_assert(offsetof(DataRecord, glt_apps) == 128);
static_assert(offsetof(DataRecord, glt20_apps) == 144);
static_assert(offsetof(DataRecord, third_apps) == 160);

// For the data library.
template <size_t Size>
consteval StoredName storedName(const char (&name)[Size]) {
    static_assert(Size <= sizeof(StoredName));
    StoredName stored = {};
    for (size_t i = 0; i < Size; ++i) {
        stored.bytes[i] = std::rotl(static_cast<uint8_t>(name[i]), kNameRotation);
    }
    return stored;
}

}  // namespace TAVI
