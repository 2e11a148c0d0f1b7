#include "plugins/glt20/util.h"

#include <utility>

#include "plugins/glt20/dispatcher.h"
#include "plugins/glt20/log.h"
#include "plugins/glt20/shutdown.h"
#include "plugins/glt20/sync_proxy.h"

namespace GLT20::Sorrelby {
namespace {

constinit TAVI_hook_t driver_table = {};

// The engine was named a second time. The host de-initialises that load, which must not end the
// first.
constinit bool refused_second_load = false;

}  // namespace

constinit const TAVI_hook_t* Util::sGpuDriver = nullptr;
constinit int Util::sTlsIndex = -1;

bool Util::Init() {
    if (sGpuDriver) {
        refused_second_load = true;
        return false;
    }
    if (!own_tls_slot) {
        GLT20_LOGE("Not loaded: the host has borrowed the driver's thread word.");
        return false;
    }
    const TAVI_hook_t* raw = TAVI_get_raw_ddk_hook();
    if (!raw) return false;

    driver_table = *raw;
    FillCoreEntriesFromAliases(driver_table);
    sGpuDriver = &driver_table;
    sTlsIndex = TAVI_register_tls();
    if (sTlsIndex < 0) return false;
    Shutdown::WatchForks();
    return true;
}

void Util::DeInit() {
    if (std::exchange(refused_second_load, false) || !sGpuDriver || Backend::IsExiting()) return;
    Shutdown::DestroyAllDispatchers();
    Dispatcher::GetEGLContextInfoManager()->Clear();
    DispatcherImpl::EglSyncs().Clear();
    DispatcherImpl::GlSyncs().Clear();
    sGpuDriver = nullptr;
    TAVI_unregister_tls(std::exchange(sTlsIndex, -1));
}

void Util::ThreadDeInit() {
    Dispatcher::ReleaseCurrent();
}

}  // namespace GLT20::Sorrelby
