#include "core/thread_lifecycle.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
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

// What the calling thread has had from this copy of the library. The thread words cannot tell:
// the loader rewrites the dispatch word, and a borrowed word holds whatever the driver likes.
//
//   fresh --createObject--> live --createObject--> live   (a stale object replaced)
//   live or revived --entomb--> torn_down --followContextAfterTeardown--> revived
//
// An object in the word is stale when its `tid` is not the calling thread's: marked by
// TLS_keep_uninit, or the parent thread's in a forked child, whose copy of this variable says live.
enum class Phase : uint8_t {
    fresh,      // no object yet
    live,       // has made an object, which may be stale or have been replaced by another copy's
    torn_down,  // its object was destroyed at thread exit, and its calls go to the driver
    revived,    // torn down, with a plugin-less object for a context made current afterwards
};
constinit thread_local Phase phase = Phase::fresh;

struct Move {
    Phase from;
    Phase to;
};

// The moves drawn above; no other is allowed.
constexpr Move kAllowedMoves[] = {
    {Phase::fresh, Phase::live},         // createObject
    {Phase::live, Phase::live},          // createObject, in place of a stale object
    {Phase::live, Phase::torn_down},     // entomb
    {Phase::revived, Phase::torn_down},  // entomb
    {Phase::torn_down, Phase::revived},  // followContextAfterTeardown
};

[[maybe_unused]] constexpr bool isAllowed(Phase from, Phase to) {
    // libc++ before version 15 has no std::ranges::any_of.
    return std::any_of(std::begin(kAllowedMoves), std::end(kAllowedMoves),
                       [&](const Move& move) { return move.from == from && move.to == to; });
}

// The one place the phase changes.
void moveTo(Phase next) {
    assert(isAllowed(phase, next));
    phase = next;
}

// The thread's own object was destroyed at thread exit, and its calls go to the driver for good.
bool isTornDown() {
    return phase == Phase::torn_down || phase == Phase::revived;
}

// Torn down, and no object made since: the word holds the driver's value or a tomb object.
bool hasNoObjectSinceTeardown() {
    return phase == Phase::torn_down;
}

// The objects that this copy of the library made. Guarded by objects_mutex. At unload each thread
// that is still there must get the driver's value back in its word, and only this list can reach
// another thread's word: so it keeps each object's.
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
    moveTo(Phase::live);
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
    moveTo(Phase::torn_down);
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

// What the calling thread's word holds, for getTLS_init.
enum class Finding {
    own_object,      // the thread's live object
    stale_object,    // an object whose `tid` is another's: it is replaced
    nothing,         // no object yet
    torn_down,       // the object was destroyed at thread exit; a revived one is for GL alone
    foreign_header,  // a plugin's header for a thread of its own, or the driver's value
    lent_to_driver,  // the borrowed word, inside a driver function that has no value for it
};

Finding whatTheWordHolds() {
    if (isTornDown()) return Finding::torn_down;
    if (const TLS* tls = objectInWord()) {
        return tls->tid == platform::threadId() ? Finding::own_object : Finding::stale_object;
    }
    if (hostWord() != nullptr) return Finding::foreign_header;
    // The borrowed word is null before its first object too; after that the driver has lent it.
    return own_tls_slot || phase == Phase::fresh ? Finding::nothing : Finding::lent_to_driver;
}

}  // namespace

TLS* getTLS_init() {
    switch (whatTheWordHolds()) {
        case Finding::own_object:
            return objectInWord();
        case Finding::stale_object:
        case Finding::nothing:
            return createObject();
        case Finding::torn_down:
        case Finding::foreign_header:
        case Finding::lent_to_driver:
            return nullptr;
    }
    return nullptr;
}

const TAVI_hook_t& TAVI::driverForCallingThread() {
    const bool has_object = !hasNoObjectSinceTeardown() && objectInWord();
    return has_object ? *TAVI_get_ddk_hook() : *TAVI_get_raw_ddk_hook();
}

void forgetDriverWord() {
    if (hasNoObjectSinceTeardown()) return;
    if (TLS* tls = objectInWord()) tls->ddk_tls_value = nullptr;
}

void followContextAfterTeardown(int gl_table) {
    if (!isTornDown()) return;
    if (own_tls_slot) {
        hostWord() = tombObject(gl_table);
        return;
    }
    // The GL entry points need an object in the word, and the adapters one for each thread. The
    // next round of key destructors frees it.
    if (hasNoObjectSinceTeardown()) {
        void* const drivers_value = hostWord();
        TLS* tls = attachObject();
        tls->ddk_tls_value = drivers_value;
        tls->chainToDriverAlone();
        moveTo(Phase::revived);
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
    const char* source = "the copy loaded before";
    if (offset == 0) {
        const std::optional<uint64_t> claimed = platform::claimKeyStorageWord();
        offset = claimed.value_or(borrowed);
        source = claimed ? "a key's storage" : "borrowed from the driver";
    }
    own_tls_slot = offset != borrowed;
    TAVI_LOGD("tavi thread word: offset %lld from the thread pointer, %s",
              static_cast<long long>(offset), source);
    tls_offset = host_descriptor.tls_offset = offset;
    createObject();
}

// A `tid` of 0 matches no thread, so the thread's next getTLS_init replaces the object.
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

int TAVI_thread_update_callchain(TAVI_plugin_t* self, uint32_t api_mask) {
    TLS* tls = getTLS_init();
    return tls && self && tls->setApiMask(*self, api_mask) ? 1 : 0;
}

TAVI::Callchain* TAVI::linkBehind(const TAVI_plugin_t& plugin, size_t hook_index) {
    TLS* tls = getTLS_init();
    return tls ? tls->linkBehind(plugin, hook_index) : nullptr;
}

uint64_t TAVI_get_tls_tavi_offset() {
    return tls_offset;
}
