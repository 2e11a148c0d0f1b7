#pragma once

#include <string_view>

// The importing half of EGL_ANDROID_native_fence_sync, which Mesa's software driver lacks. Being
// only a half, it is in no extension string. A native fence is any descriptor that becomes
// readable; the sync owns it. The GPU "waits" for one by blocking the calling thread.
namespace TAVI::desktop {

// The function that takes the place of Mesa's of that name, or null. It leaves other syncs to Mesa.
void* findNativeFenceFunction(std::string_view name);

}  // namespace TAVI::desktop
