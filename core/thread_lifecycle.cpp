#include "core/thread_lifecycle.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "core/host_services.h"
#include "core/locks.h"
#include "core/settings.h"
#include "core/tomb.h"
#include "platform/immortal.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shared_library.h"

constinit uint64_t tls_offset = 0;
constinit TAVI_plugin_t host_descriptor;
constinit bool own_tls_slot = false;
constinit std::atomic<bool> passthrough = false;

namespace {

namespace platform = TAVI::platform;
using platform::ThreadWord;

constexpr uint64_t kMagic = 0xDEFABCD;
constexpr std::string_view kPassthroughProcesses[] = {TAVI_PASSTHROUGH_PROCESSES};

constinit std::optional<pthread_key_t> thread_exit_key;

// The thread words cannot tell these apart: the loader rewrites the dispatch word, and a borrowed
// word holds whatever the driver likes.
enum class Phase : uint8_t {
    fresh,      // no object yet
    live,       // has one, though it may be stale
    torn_down,  // has had one
    revived,    // torn down, with a plugin-less object for a context made current afterwards
};
constinit thread_local Phase phase = Phase::fresh;

// The objects that this copy of the library made. Guarded by objects_mutex.
struct Ownership {
    std::unique_ptr<TLS> object;
    pid_t process;
    void** word;  // valid in that process, until the object is destroyed
};

std::map<TLS*, Ownership>& objects() {
    static TAVI::Immortal<std::map<TLS*, Ownership>> map;
    return *map;
}

void destroyObject(TLS* tls) {
    const std::lock_guard lock(objects_mutex);
    objects().erase(tls);
}

void*& hostWord() {
    return platform::threadWordAt(tls_offset);
}

// The object in the thread's word, whichever copy of the library made it.
TLS* objectInWord() {
    auto* header = static_cast<TLSHeader*>(hostWord());
    return header && header->self == header ? static_cast<TLS*>(header) : nullptr;
}

// Makes an object without chains and puts it in the thread's word, in place of any earlier one.
TLS* attachObject() {
    auto object = std::make_unique<TLS>();
    TLS* tls = object.get();
    TAVI_LOGD("tavi new tls: %p", static_cast<void*>(tls));
    {
        const std::lock_guard lock(objects_mutex);
        objects()[tls] = {std::move(object), getpid(), &hostWord()};
    }
    if (thread_exit_key) {
        destroyObject(static_cast<TLS*>(pthread_getspecific(*thread_exit_key)));
        pthread_setspecific(*thread_exit_key, tls);
    }
    tls->self = tls;
    tls->gl_table = TAVI::kGles1Table;
    tls->raw_ddk_hook = TAVI_get_raw_ddk_hook();
    tls->tls_magic = kMagic;
    tls->tid = platform::threadId();
    hostWord() = tls;
    return tls;
}

TLS* createObject() {
    TLS* tls = attachObject();
    // Plugins may call in from process_init and thread_init, before the thread has its chains.
    tls->chainToDriverAlone();
    phase = Phase::live;
    if (std::count(std::begin(kPassthroughProcesses), std::end(kPassthroughProcesses),
                   TAVI_get_process_name()) != 0) {
        passthrough = true;
    }
    TAVI_reload_settings();
    tls->callInitCallback();
    tls->rebuildCallchain();
    return tls;
}

// From here on the thread's calls go to the driver, which gets a borrowed word back.
void entomb(const TLS& tls) {
    const int table = std::max(tls.gl_table, 0);
    if (hostWord() == &tls) hostWord() = own_tls_slot ? tombObject(table) : tls.ddk_tls_value;
    platform::threadWord(ThreadWord::dispatch) = tombTable(table);
    phase = Phase::torn_down;
}

// For a plugin that calls an entry point from its thread_deinit, which must not replace the object.
// A stale object's chains are empty or, from before a fork, may lead into unloaded plugins.
void adoptStaleObject(TLS& tls) {
    tls.tid = platform::threadId();
    tls.chainToDriverAlone();
}

void tavi_thread_destructor(void* object) {
    TAVI_LOGD("tavi delete tls: %p", object);
    auto* tls = static_cast<TLS*>(object);
    if (phase == Phase::live) {
        if (tls->tid != platform::threadId()) adoptStaleObject(*tls);
        // Plugins find their slots through the word, which an earlier key destructor may have
        // changed when it is the driver's.
        void* const before = std::exchange(hostWord(), tls);
        tls->callExitCallback();
        hostWord() = before;
    }
    entomb(*tls);
    destroyObject(tls);
}

// The offset in use by a copy of the library that was loaded before this one, or 0.
uint64_t offsetOfEarlierCopy() {
    const auto copy = platform::SharedLibrary::openIfLoaded("libGLES_tavi.so");
    void* get_offset = copy.symbol("TAVI_get_tls_tavi_offset");
    return get_offset ? reinterpret_cast<decltype(&TAVI_get_tls_tavi_offset)>(get_offset)() : 0;
}

}  // namespace

TLS* getTLS_init() {
    if (phase >= Phase::torn_down) return nullptr;
    if (TLS* tls = objectInWord()) return tls->tid == platform::threadId() ? tls : createObject();
    // A borrowed word is null too while it is lent to a driver that has no value for it.
    const bool word_is_free = hostWord() == nullptr && (own_tls_slot || phase == Phase::fresh);
    return word_is_free ? createObject() : nullptr;
}

const TAVI_hook_t& TAVI::driverForCallingThread() {
    const bool has_object = phase != Phase::torn_down && objectInWord();
    return has_object ? *TAVI_get_ddk_hook() : *TAVI_get_raw_ddk_hook();
}

void forgetDriverWord() {
    if (phase == Phase::torn_down) return;
    if (TLS* tls = objectInWord()) tls->ddk_tls_value = nullptr;
}

void followContextAfterTeardown(int gl_table) {
    if (phase < Phase::torn_down) return;
    if (own_tls_slot) {
        hostWord() = tombObject(gl_table);
        return;
    }
    // The GL entry points need an object in the word, and the adapters one for each thread. The
    // next round of key destructors frees it.
    if (phase == Phase::torn_down) {
        void* const drivers_value = hostWord();
        TLS* tls = attachObject();
        tls->ddk_tls_value = drivers_value;
        tls->chainToDriverAlone();
        phase = Phase::revived;
    }
    if (TLS* tls = objectInWord()) tls->selectGlTable(gl_table);
}

void createThreadExitKey() {
    pthread_key_t key = 0;
    if (pthread_key_create(&key, tavi_thread_destructor) == 0) {
        thread_exit_key = key;
    } else {
        TAVI_LOGE("tavi create thread key failed");
    }
    TAVI_LOGD("tavi thread key: %d", static_cast<int>(key));
}

void TLS_force_allocate() {
    const uint64_t borrowed = platform::offsetOf(ThreadWord::driver);
    uint64_t offset = offsetOfEarlierCopy();
    if (offset == 0) offset = platform::claimKeyStorageWord().value_or(borrowed);
    own_tls_slot = offset != borrowed;
    tls_offset = host_descriptor.tls_offset = offset;
    createObject();
}

void TLS_keep_uninit() {
    if (TLS* tls = getTLS_init()) {
        tls->tid = 0;
        tls->gl_table = -1;
    }
}

void retireExitingThread() {
    if (phase != Phase::live) return;
    if (const TLS* tls = objectInWord()) entomb(*tls);
}

void releaseAllThreads() {
    if (thread_exit_key && pthread_key_delete(*thread_exit_key) != 0) {
        TAVI_LOGE("tavi delete thread key failed");
    }
    const std::lock_guard lock(objects_mutex);
    for (const auto& [tls, owner] : objects()) {
        // Without the key nothing says which threads are still there.
        const bool thread_is_there = thread_exit_key && owner.process == getpid();
        if (thread_is_there && *owner.word == tls) *owner.word = tls->ddk_tls_value;
    }
    objects().clear();
}

uint64_t TAVI_get_tls_tavi_offset() {
    return tls_offset;
}
