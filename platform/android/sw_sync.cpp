/*
 * Passes timeline requests straight to ioctl(), whose result and errno come back unchanged.
 */
#include "platform/sw_sync.h"

#include <sys/ioctl.h>

int TAVI::platform::sw_sync::control(int timeline, uint32_t request, void* argument) {
    return ioctl(timeline, request, argument);
}
