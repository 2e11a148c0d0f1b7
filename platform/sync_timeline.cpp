/*
 * Creates timelines through a function looked up in a library, then makes fences and advances the
 * counter through control requests on the descriptor.
 */
#include "platform/sync_timeline.h"

#include "platform/immortal.h"
#include "platform/shared_library.h"
#include "platform/sw_sync.h"

namespace TAVI::platform {
namespace {

struct TimelineProvider {
    // Must stay declared before the function pointer, whose initialiser looks its symbol up here.
    // As the provider is never destroyed, the library stays open and the pointer valid.
    SharedLibrary library = SharedLibrary::open(sw_sync::kLibrary);
    int (*create)(const char* name) =
        reinterpret_cast<decltype(create)>(library.symbol("vok_create_timeline"));
};

}  // namespace

UniqueFd createTimeline(const char* name) {
    static Immortal<TimelineProvider> provider;
    return provider->create ? UniqueFd(provider->create(name)) : UniqueFd();
}

UniqueFd createFence(const UniqueFd& timeline, uint32_t value) {
    sw_sync::CreateFence request = {.value = value};
    const int result =
        sw_sync::control(timeline.get(), sw_sync::SW_SYNC_IOC_CREATE_FENCE, &request);
    // On failure the fence field may still hold its initial 0, which would pass for a real
    // descriptor.
    return result < 0 ? UniqueFd() : UniqueFd(request.fence);
}

bool advanceTimeline(const UniqueFd& timeline) {
    uint32_t amount = 1;
    return sw_sync::control(timeline.get(), sw_sync::SW_SYNC_IOC_INC, &amount) >= 0;
}

}  // namespace TAVI::platform
