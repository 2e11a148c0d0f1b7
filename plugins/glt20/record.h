#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/egl_debug.h"
#include "plugins/glt20/log.h"
#include "plugins/glt20/util.h"
#include "tables/khronos.h"

// A command record carries one call from an application thread to its back-end thread: an id, the
// arguments as a block aligned to the widest of them and, for a call with a result, where to store
// that. Records own nothing. Those of the entry points are in commands.h.
namespace GLT20::Sorrelby {

inline constexpr size_t kRecordAlignment = 8;

// A point in one back end's stream of records. It advances with each record that uses objects and
// never goes back, and no other back end ever comes to it. None is 0.
using UseStamp = uint64_t;

// Hands out use stamps in ranges, each above all that were handed out before. For any thread.
class UseStampRanges {
public:
    static constexpr UseStamp kSize = UseStamp{1} << 16;

    // The first stamp of a new range of kSize.
    UseStamp Take() {
        const UseStamp first = mNext.fetch_add(kSize, std::memory_order_relaxed);
        // Only after 2^48 ranges: centuries of taking one every microsecond.
        GLT20_CHECK(first != 0, "use stamps have come round after %d bits.", 64);
        return first;
    }

private:
    std::atomic<UseStamp> mNext = kSize;
};

constexpr size_t RoundUp(size_t aSize, size_t aUnit) {
    return (aSize + aUnit - 1) / aUnit * aUnit;
}

template <class Arguments, class Result>
struct alignas(kRecordAlignment) RecordFields {
    uint32_t id;
    Arguments args;
    Result* result;  // null drops the result
};

template <class Arguments>
struct alignas(kRecordAlignment) RecordFields<Arguments, void> {
    uint32_t id;
    Arguments args;
};

// `UsesObjects`: replaying the record may read, write or delete the storage of a buffer or texture,
// or makes the context wait for something that may.
template <uint32_t Id, class Arguments, class Result = void, bool UsesObjects = false>
struct Record : RecordFields<Arguments, Result> {
    using Args = Arguments;
    using ReturnType = Result;
    static constexpr uint32_t kId = Id;
    static constexpr bool kUsesObjects = UsesObjects;
};

class Context;
class DebugOutput;
class Semaphore;

struct Args_SemaphorePost {
    Semaphore* semaphore;
};
struct Args_ThreadExit {
    bool* exitFlag;
};
struct Args_FenceWait {
    EGLSyncKHR fence;
};
struct Args_SetGles20 {
    bool gles20;
};
// Bytes behind this record that the back end puts where the driver is to write an answer, before
// it replays the records behind. The record is small, as a question's records fit one line.
struct Args_Preset {
    uint32_t bytes;
};
struct Args_SyncRelease {
    void (*release)(const Context& aContext, void* aSync);
    void* sync;
};
// Where the EGL messages of the back end's calls go from here on: nowhere while null.
struct Args_EglMessagesTo {
    TAVI::EglMessages* messages;
};
struct Args_DebugMessages {
    DebugOutput* debug;
    uint32_t mark;  // a DebugOutput::Mark
    uint32_t count;
};

// Where the back end's EGL messages of the calls that follow begin in the application thread's
// inbox.
struct Args_EglMark {
    TAVI::EglMessages* messages;
    size_t* engine;
};
// Destroys the back end's last swap fence, once it has made it.
struct Args_DropSwapFence {
    EGLSyncKHR* fence;
};

// The engine's own commands. No entry point's name hashes to one of these ids.
using Cmd_SemaphorePost = Record<0x4F57BB50, Args_SemaphorePost>;
using Cmd_ThreadExit = Record<0xC6D7798B, Args_ThreadExit>;
using Cmd_FenceWait = Record<0x85D2FDD9, Args_FenceWait>;  // waits for a fence and destroys it
using Cmd_SetGles20 = Record<0xD8E87B00, Args_SetGles20>;
using Cmd_SyncRelease = Record<0x2B7E1516, Args_SyncRelease>;  // follows a wait on a sync proxy
using Cmd_Preset = Record<0x9B05688C, Args_Preset>;
// Puts the debug messages of the application thread's calls in order with the back end's.
using Cmd_DebugMessages = Record<0x6A09E667, Args_DebugMessages>;
// Around calls that the engine makes of its own accord, which the program is told nothing of.
using Cmd_EglMessagesTo = Record<0xBB67AE85, Args_EglMessagesTo>;
using Cmd_EglMark = Record<0x3C6EF372, Args_EglMark>;
using Cmd_DropSwapFence = Record<0xA54FF53A, Args_DropSwapFence>;

}  // namespace GLT20::Sorrelby
