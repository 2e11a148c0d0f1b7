#include "platform/sw_sync.h"

#include <sys/ioctl.h>

#include "platform/shared_library.h"

// Desktop kernels offer no software timeline, so the library that makes one answers its requests
// too. Whoever has opened a timeline keeps that library loaded.
int TAVI::platform::sw_sync::control(int timeline, uint32_t request, void* argument) {
    static const auto emulation = reinterpret_cast<decltype(&control)>(
        SharedLibrary::openIfLoaded(kLibrary).symbol("vok_timeline_ioctl"));
    return emulation ? emulation(timeline, request, argument) : ioctl(timeline, request, argument);
}
