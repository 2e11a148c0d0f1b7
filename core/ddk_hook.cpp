#include "core/ddk_hook.h"

#include "core/adapters/adapters.h"
#include "core/host_services.h"
#include "platform/immortal.h"

namespace TAVI {
namespace {

constinit Hook raw_table = {};
constinit DDKHook* processed_table = nullptr;

// A driver that runs code as it is opened may use its thread word, which the host may be borrowing.
std::unique_ptr<Loader::DSO> openDriver() {
    if (own_tls_slot) return Loader::initDDKHook(raw_table);
    const DriverWordLoan<Changes::keep> loan;
    return Loader::initDDKHook(raw_table);
}

}  // namespace

DDKHook* DDKHook::load() {
    static Immortal<DDKHook> table;
    table->dso = openDriver();
    if (!own_tls_slot) fillWithAdapters(*table);
    for (size_t index = 0; index < kHookCount; ++index) {
        if (own_tls_slot || !isImplemented(raw_table[index])) (*table)[index] = raw_table[index];
    }
    processed_table = &*table;
    return processed_table;
}

void DDKHook::unload() {
    processed_table->dso.reset();
}

}  // namespace TAVI

TAVI_hook_t* TAVI_get_ddk_hook() {
    return TAVI::processed_table;
}

TAVI_hook_t* TAVI_get_raw_ddk_hook() {
    return &TAVI::raw_table;
}
