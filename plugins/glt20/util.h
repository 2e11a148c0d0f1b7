#pragma once

#include <cstdint>

#include "chain/name_hash.h"
#include "core/host_services.h"

namespace GLT20::Sorrelby {

// What the engine has once in a process. Init and DeInit run while the host loads and unloads
// plugins; the rest may be called from any thread in between.
class Util {
public:
    static bool Init();
    // During exit() it frees nothing, because other threads may still be calling.
    static void DeInit();

    // A thread's Dispatcher is made by its first call.
    static bool ThreadInit() { return true; }
    static void ThreadDeInit();

    // The word that holds the calling thread's Dispatcher.
    static void** GetTls() { return &TAVI::currentThread().slot(sTlsIndex); }

    // The table through which the engine makes every call of the driver.
    static const TAVI_hook_t* GetGpuDriver() { return sGpuDriver; }

    static constexpr uint32_t StringHash(const char* aText, int aStart = 0) {
        return str2int(aText, aStart);
    }

    // The recorder of an entry point, the same for every table; null for any other name.
    static void* GetEglGlesAddress(const char* aName, int aTable);

private:
    // An alias is recorded as the core function that it repeats. Where the driver has only the
    // alias, as under GLES 1.x, this puts that function in the core function's entry.
    static void FillCoreEntriesFromAliases(TAVI_hook_t& aTable);

    static TAVI_HIDDEN const TAVI_hook_t* sGpuDriver;
    static TAVI_HIDDEN int sTlsIndex;
};

}  // namespace GLT20::Sorrelby
