// The handle of an imported fence is an ordinary fence sync of Mesa's. So Mesa checks displays,
// contexts and handles and keeps the EGL error, and this file adds only the descriptor.

#include "desktop/bridge/native_fences.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "desktop/bridge/mesa.h"
#include "platform/immortal.h"
#include "platform/unique_fd.h"
#include "tables/api.h"

namespace TAVI::desktop {
namespace {

// Shared with the waits in progress, which a destruction must not disturb.
using Descriptor = std::shared_ptr<const platform::UniqueFd>;
using ImportMap = std::map<std::pair<EGLDisplay, EGLSync>, Descriptor>;

// Guards the map alone. It is not held during a call into Mesa or a poll, so a long wait does not
// block other threads' syncs.
constinit std::mutex imports_mutex;

ImportMap& imports() {
    static Immortal<ImportMap> map;
    return *map;
}

// Returns a shared reference, so the descriptor stays open for a wait in progress even if another
// thread erases the entry meanwhile.
Descriptor findImport(EGLDisplay display, EGLSync sync) {
    const std::lock_guard lock(imports_mutex);
    const auto entry = imports().find({display, sync});
    return entry != imports().end() ? entry->second : nullptr;
}

template <class Entry>
typename Entry::Function* mesa() {
    // Looked up once for each entry point. The wrappers call the result without a null check,
    // which holds because findNativeFenceFunction() hands out a wrapper only if Mesa has the
    // function.
    static auto* const function = Entry::cast(findMesaFunction(Entry::name));
    return function;
}

// Whether the fence is released within `timeout` nanoseconds.
bool awaitRelease(const Descriptor& fence, EGLTime timeout) {
    using namespace std::chrono;
    // EGL_FOREVER has all 64 bits set and would turn into -1 as signed nanoseconds. A century is
    // about 3.2e18, which leaves room below the limit of 9.2e18 to add the clock's present time.
    constexpr EGLTime kCentury = nanoseconds(years(100)).count();  // for ever, without overflow
    const auto deadline = steady_clock::now() + nanoseconds(std::min(timeout, kCentury));
    pollfd request = {fence->get(), POLLIN, 0};
    int ready = 0;
    do {
        // Worked out anew in each round, so that a signal does not lengthen the wait. It is held
        // at zero because ppoll rejects a negative time.
        const nanoseconds left = std::max(deadline - steady_clock::now(), 0ns);
        // For example, 1500000000 ns left become 1 s and 500000000 ns.
        const timespec limit = {left / 1s, (left % 1s).count()};
        ready = ppoll(&request, 1, &limit, nullptr);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// `Value` is EGLint in the KHR functions and EGLAttrib in those of EGL 1.5.
template <class Entry, class Value>
EGLSync createSync(EGLDisplay display, EGLenum type, const Value* attributes) {
    // The order of the tests matters: a list that holds just EGL_NONE fails at its first element,
    // and nothing behind it is read. A descriptor of -1, which asks for a new native fence, is no
    // import and goes to Mesa unchanged.
    const bool is_import = type == EGL_SYNC_NATIVE_FENCE_ANDROID && attributes &&
                           attributes[0] == EGL_SYNC_NATIVE_FENCE_FD_ANDROID &&
                           attributes[1] >= 0 && attributes[2] == EGL_NONE;
    if (!is_import) return mesa<Entry>()(display, type, attributes);

    EGLSync sync = mesa<Entry>()(display, EGL_SYNC_FENCE, nullptr);
    // The descriptor is taken over only after Mesa has made its sync; on failure it still belongs
    // to the caller.
    if (sync == EGL_NO_SYNC) return sync;
    const std::lock_guard lock(imports_mutex);
    imports()[{display, sync}] = std::make_shared<platform::UniqueFd>(attributes[1]);
    return sync;
}

// Forgets the import first, since Mesa may hand its handle to another thread at once.
template <class Entry>
EGLBoolean destroySync(EGLDisplay display, EGLSync sync) {
    {
        const std::lock_guard lock(imports_mutex);
        imports().erase({display, sync});
    }
    return mesa<Entry>()(display, sync);
}

EGLBoolean terminate(EGLDisplay display) {
    {
        const std::lock_guard lock(imports_mutex);
        // The handles end with the display, and a later sync that gets the same handle must not
        // find an old descriptor.
        std::erase_if(imports(), [&](const auto& entry) { return entry.first.first == display; });
    }
    return mesa<api::eglTerminate>()(display);
}

template <class Entry>
typename Entry::Result waitSync(EGLDisplay display, EGLSync sync, EGLint flags) {
    // Fetched before Mesa is called, while the entry is sure to belong to this handle. Mesa then
    // checks the arguments, and if it accepts them the calling thread itself blocks until the
    // fence is released.
    const Descriptor fence = findImport(display, sync);
    const auto accepted = mesa<Entry>()(display, sync, flags);
    if (fence && accepted != EGL_FALSE) awaitRelease(fence, EGL_FOREVER);
    return accepted;
}

template <class Entry>
EGLint clientWaitSync(EGLDisplay display, EGLSync sync, EGLint flags, EGLTime timeout) {
    const Descriptor fence = findImport(display, sync);
    if (!fence) return mesa<Entry>()(display, sync, flags, timeout);
    // The zero timeout makes Mesa check the arguments, and flush if the flags ask for it, without
    // waiting. Whether its ordinary fence has signalled says nothing about the import, so any
    // answer but EGL_FALSE leads on to the descriptor.
    if (mesa<Entry>()(display, sync, flags, 0) == EGL_FALSE) return EGL_FALSE;
    return awaitRelease(fence, timeout) ? EGL_CONDITION_SATISFIED : EGL_TIMEOUT_EXPIRED;
}

template <class Entry, class Value>
EGLBoolean getSyncAttrib(EGLDisplay display, EGLSync sync, EGLint attribute, Value* value) {
    const Descriptor fence = findImport(display, sync);
    // Mesa answers first, so that bad handles and attributes fail with its own error. For an
    // import, the three answers that would describe the ordinary fence are then replaced.
    const EGLBoolean answered = mesa<Entry>()(display, sync, attribute, value);
    if (!fence || answered == EGL_FALSE) return answered;
    if (attribute == EGL_SYNC_TYPE) *value = EGL_SYNC_NATIVE_FENCE_ANDROID;
    if (attribute == EGL_SYNC_CONDITION) *value = EGL_SYNC_NATIVE_FENCE_SIGNALED_ANDROID;
    // A timeout of 0 looks at the descriptor once and does not wait.
    if (attribute == EGL_SYNC_STATUS)
        *value = awaitRelease(fence, 0) ? EGL_SIGNALED : EGL_UNSIGNALED;
    return answered;
}

}  // namespace

void* findNativeFenceFunction(std::string_view name) {
    const std::pair<std::string_view, void*> functions[] = {
        {"eglClientWaitSync", addressOf(clientWaitSync<api::eglClientWaitSync>)},
        {"eglClientWaitSyncKHR", addressOf(clientWaitSync<api::eglClientWaitSyncKHR>)},
        {"eglCreateSync", addressOf(createSync<api::eglCreateSync, EGLAttrib>)},
        {"eglCreateSyncKHR", addressOf(createSync<api::eglCreateSyncKHR, EGLint>)},
        {"eglDestroySync", addressOf(destroySync<api::eglDestroySync>)},
        {"eglDestroySyncKHR", addressOf(destroySync<api::eglDestroySyncKHR>)},
        {"eglGetSyncAttrib", addressOf(getSyncAttrib<api::eglGetSyncAttrib, EGLAttrib>)},
        {"eglGetSyncAttribKHR", addressOf(getSyncAttrib<api::eglGetSyncAttribKHR, EGLint>)},
        {"eglTerminate", addressOf(terminate)},
        {"eglWaitSync", addressOf(waitSync<api::eglWaitSync>)},
        {"eglWaitSyncKHR", addressOf(waitSync<api::eglWaitSyncKHR>)},
    };
    for (const auto& [known, function] : functions) {
        // The lookup uses `known`, which comes from a literal and so ends in a null character, as
        // a string_view need not. If Mesa lacks the function the result is null, so that a caller
        // does not get a wrapper with nothing behind it.
        if (known == name) return findMesaFunction(known.data()) ? function : nullptr;
    }
    return nullptr;
}

}  // namespace TAVI::desktop
