#pragma once

#include <cstdint>

// The kernel's interface to a software sync timeline, which is in no public header.
namespace TAVI::platform::sw_sync {

// Its function "vok_create_timeline" opens a timeline, which an application may not do itself.
inline constexpr char kLibrary[] = "libvok.so";

struct CreateFence {
    uint32_t value = 0;
    char name[32] = {};
    int32_t fence = 0;  // the answer
};

static_assert(sizeof(CreateFence) == 40);

inline constexpr uint32_t SW_SYNC_IOC_CREATE_FENCE = 0xC0285700;  // takes a CreateFence
inline constexpr uint32_t SW_SYNC_IOC_INC = 0x40045701;           // takes a uint32_t amount

// ioctl() on a timeline.
int control(int timeline, uint32_t request, void* argument);

}  // namespace TAVI::platform::sw_sync
