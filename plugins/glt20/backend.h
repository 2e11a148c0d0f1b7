#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "core/egl_debug.h"
#include "platform/spin.h"
#include "platform/work_pace.h"
#include "plugins/glt20/context.h"
#include "plugins/glt20/record.h"
#include "plugins/glt20/semaphore.h"

namespace GLT20::Sorrelby {

// A ring of command buffers and the thread that replays them.
//
// Unless it says otherwise, a function is for the one application thread that owns the Backend.
// That thread fills a buffer and hands it over whole. Two counts carry the buffers back and forth,
// and publish whatever was written before: the buffers handed over, which the back end waits on,
// and the buffers replayed, which the application thread waits on for a free buffer or for an
// answer. There is no lock.
//
// The Context base is the back-end thread's. The owner may change it only between FlushAndWait and
// its next record.
//
// The fields are grouped by the thread that writes them, each group on lines of its own, so that
// neither thread's stores move a line that the other is reading: the application thread's, the
// swap fence, the two counts, the back-end thread's, and last the buffers, which the application
// thread fills and the back end reads once they are handed over.
class Backend : public Context {
public:
    // Null when the thread cannot be started. The driver's EGL debug messages on the back end go
    // to `aMessages`, which outlives it.
    static std::unique_ptr<Backend> Start(TAVI::EglMessages* aMessages);
    // Replays what is queued, and ends the thread.
    ~Backend();

    // Reserves a record with `aExtra` bytes behind it. It is the caller's until the next call of
    // any function here.
    template <class Cmd>
    [[gnu::always_inline]] Cmd* Place(const typename Cmd::Args& aArgs, size_t aExtra = 0) {
        Cmd* record = new (Allocate(sizeof(Cmd) + aExtra)) Cmd;
        if constexpr (Cmd::kUsesObjects) ++mUseStamp;
        record->id = Cmd::kId;
        record->args = aArgs;
        if constexpr (!std::is_void_v<typename Cmd::ReturnType>) record->result = nullptr;
        return record;
    }

    // Whether a record of Cmd with `aExtra` bytes behind it fits in the buffer being filled. A
    // recorder that asks first can leave the making of room to a function of its own, so that its
    // own path takes no call.
    template <class Cmd>
    bool HasRoomFor(size_t aExtra = 0) const {
        return HasRoom(1, RoundUp(sizeof(Cmd) + aExtra, kRecordAlignment));
    }
    // Hands the buffer over, so that the next record starts a new one.
    [[gnu::cold]] void MakeRoom(size_t aSize);

    // The same for a record that cannot raise an error on the back end: MayError stays as it was.
    template <class Cmd>
    [[gnu::always_inline]] Cmd* PlaceWithoutError(const typename Cmd::Args& aArgs) {
        const bool may_error = mMayError;
        Cmd* record = Place<Cmd>(aArgs);
        mMayError = may_error;
        return record;
    }

    // Has the back end make a call, and waits for it. The arguments may point anywhere.
    template <class Cmd>
    typename Cmd::ReturnType Await(const typename Cmd::Args& aArgs) {
        if constexpr (std::is_void_v<typename Cmd::ReturnType>) {
            Place<Cmd>(aArgs);
            FlushAndWait();
        } else {
            Ask<Cmd>(aArgs);
            return Answer<Cmd>();
        }
    }

    // The same in two halves, so that this thread may do other work while the back end makes the
    // call: Answer waits for the result of the call that Ask placed last, which is of type Cmd. The
    // result goes next to the count that says that it is there, by way of the back end's draft, as
    // AwaitAnswer's values do.
    template <class Cmd>
    void Ask(const typename Cmd::Args& aArgs) {
        using Result = typename Cmd::ReturnType;
        // The result may be a pointer, which is what is meant to be sized.
        static_assert(sizeof(Result) <= kLeastDraft);         // NOLINT(bugprone-sizeof-expression)
        static_assert(alignof(Result) <= alignof(uint64_t));  // as mDraft is
        Place<Cmd>(aArgs)->result = reinterpret_cast<Result*>(mDraft.data());
        Flush();
    }
    template <class Cmd>
    typename Cmd::ReturnType Answer() {
        FlushAndWait();
        return *mReplayed.Payload<typename Cmd::ReturnType>();
    }

    // The same for a call that answers through a pointer among its arguments, `aField`, with at
    // most `aCount` values. Those that fit are written next to the count, as a result is, and
    // copied out once the wait has returned: the driver then writes no line that the caller reads.
    // What the driver leaves unwritten keeps the caller's values, which travel in the ring and
    // which the back end puts there first: this thread writes nothing into the back end's line.
    // The driver writes them into a draft of the back end's own, which goes next to the count with
    // the raise: written there at once, the line would travel to this thread, which polls it, and
    // back at each of the back end's writes.
    template <class Cmd, class T>
    void AwaitAnswer(typename Cmd::Args aArgs, T* Cmd::Args::*aField, int64_t aCount) {
        T* const out = aArgs.*aField;
        constexpr size_t kFits = Progress::kPayloadSize / sizeof(T);
        if (!out || aCount <= 0 || static_cast<uint64_t>(aCount) > kFits) {
            return static_cast<void>(Await<Cmd>(aArgs));
        }
        const auto bytes = static_cast<uint32_t>(aCount * sizeof(T));
        // Both records go in one buffer, whose raise then carries the answer.
        const size_t both = RoundUp(sizeof(Cmd_Preset) + bytes, kRecordAlignment) +
                            RoundUp(sizeof(Cmd), kRecordAlignment);
        if (!HasRoom(2, both)) MakeRoom(both);
        std::memcpy(Place<Cmd_Preset>({bytes}, bytes) + 1, out, bytes);
        aArgs.*aField = reinterpret_cast<T*>(mDraft.data());
        Place<Cmd>(aArgs);
        FlushAndWait();
        std::memcpy(out, mReplayed.Payload<std::array<T, kFits>>()->data(), bytes);
    }

    // For the back-end thread: puts `aBytes` at `aValues` where AwaitAnswer has the driver write,
    // for the raise of this buffer to carry.
    void Preset(const void* aValues, uint32_t aBytes) {
        const uint32_t bytes = std::min<uint32_t>(aBytes, Progress::kPayloadSize);
        std::memcpy(mDraft.data(), aValues, bytes);
        mDraftBytes = std::max(bytes, kLeastDraft);
    }

    // Says that the record placed last reads `aBytes` at `aData`, which this thread has just
    // written: the back end then fetches them ahead, while it replays the records before. A buffer
    // whose list of copies is full is handed over at its next record, so that none goes unfetched.
    void NoteCopy(const void* aData, uint64_t aBytes) {
        if (mCurrent->mCopyCount == kMostCopies || mCount == 0) return;
        mCurrent->mCopies[mCurrent->mCopyCount++] = {
            aData, static_cast<uint32_t>(std::min<uint64_t>(aBytes, kLongestFetch)), mCount - 1};
        if (mCurrent->mCopyCount == kMostCopies) mRecordLimit = mCount;
    }

    // Hands over what has been placed. Waits only while the ring is full.
    void Flush();
    // Returns once everything placed has been replayed.
    void FlushAndWait();
    // Whether a record has been placed since the last call.
    bool MayError() { return std::exchange(mMayError, false); }
    // The same without the reset, and its undoing for a record that can raise no error.
    bool MayHaveErred() const { return mMayError; }
    void KeepMayError(bool aMayError) { mMayError = aMayError; }

    // Follows a swap's record: waits until the swap before it has been replayed, which keeps the
    // application at most one frame ahead, and has the back end make a fence unless the last one
    // went unused.
    void PostSwapbuffers();
    // Makes the caller's context wait for the last swap's fence, once. False when there is none.
    bool DataSync();
    // Gives up that fence, before its display or context is left.
    void DropSwapFence();
    // The same without waiting for the back end to make the fence: it destroys the fence itself.
    // Until the next FlushAndWait the fence is the back end's.
    void DropSwapFenceWhenMade();

    UseStamp GetUseStamp() const { return mUseStamp; }
    // Whether the record that advanced the stamp to `aStamp` may still be in the ring.
    bool IsPending(UseStamp aStamp) const { return aStamp > mReplayedStamp && aStamp <= mUseStamp; }
    // Whether nothing that could use an object has been recorded since it was first bound.
    bool IsUnused(UseStamp aFirstBound) const { return aFirstBound == mUseStamp; }
    // Whether nothing recorded can still use an object, so that the application thread may read or
    // write it in its own context. May wait as DataSync does.
    bool IsOutOfUse(UseStamp aFirstBound) {
        return IsUnused(aFirstBound) || (IsQuietSinceSwap() && DataSync());
    }
    // Whether nothing that could use an object has been recorded since the last swap.
    bool IsQuietSinceSwap() const { return mStampAtSwap == mUseStamp; }
    // Whether DataSync would find the last swap's fence made, rather than wait for the back end.
    bool IsSwapFenceMade() const { return mFenceWaited || mFenceReadySem.Value() > 0; }

    // From here on every hand-over waits for its replay. A back end is then inside the driver only
    // while its application thread is inside a call, as exit handlers of the driver expect.
    static void BeginExit() { sExiting = true; }
    static bool IsExiting() { return sExiting; }
    // These three are for any thread.
    bool IsOwnedByCaller() const;
    // Whether the caller could wait for the back end: it has a thread in this process, and that is
    // not the caller.
    bool IsAwaitable() const;
    // Whether everything handed over has been replayed.
    bool HasReplayedAll() const;

private:
    // Each hand-over and each raise costs both threads a line from the other's core, and a thread
    // that fills the ring sleeps until it has room: large buffers make those rare. A buffer of
    // draws holds about 10 KB.
    static constexpr int kBufferCount = 32;
    static constexpr size_t kArenaSize = 16384;
    static constexpr size_t kMostRecords = 512;
    // The records of the first buffer after a wait: the back end has nothing else to do, and
    // starts on them while this thread records the rest. A whole buffer of draws would take this
    // thread a few microseconds, all of them lost to the back end. Each buffer after it takes
    // kGrowth times as many, up to kMostRecords: this thread records a call several times faster
    // than the driver makes it, so that each is full before the back end has replayed the one
    // before.
    static constexpr uint32_t kFirstRecords = 4;
    static constexpr uint32_t kGrowth = 8;
    static constexpr size_t kApart = TAVI::platform::kCacheLineSeparation;
    // A few lines: as far as a store gets ahead of its line while the line is on its way. Shorter
    // than glt's, which has a ring of its own: past an arena's end lies the next buffer, which the
    // back end may still be replaying. A prefetch for write takes a line from its reader, so only
    // the last few of an arena's prefetches may reach past it.
    static constexpr size_t kPrefetchDistance = 256;

    // Copies that the records of a buffer read from elsewhere, by the index of the record. A full
    // buffer of texture updates between draws holds 128: read unfetched, a copy comes from the
    // other core a line at a time, and such frames took a tenth longer.
    static constexpr size_t kMostCopies = 64;
    // As much as stays in the nearest caches meanwhile.
    static constexpr uint32_t kLongestFetch = 16 << 10;
    struct Copy {
        const void* mData;
        uint32_t mBytes;
        uint32_t mRecord;
    };

    // The counts lie in the line of the first records' addresses, which the back end reads with
    // them: a short buffer, as one that holds a question is, moves one line fewer.
    struct alignas(kApart) CommandBuffer {
        uint32_t mCount;
        uint32_t mCopyCount = 0;
        const void* mCommands[kMostRecords];
        Copy mCopies[kMostCopies];
        alignas(kApart) std::byte mArena[kArenaSize];
    };

    explicit Backend(TAVI::EglMessages* aMessages);

    // Whether `aRecords` more records, of `aBytes` in all once each is rounded, fit in mCurrent.
    bool HasRoom(uint32_t aRecords, size_t aBytes) const {
        return mCount + aRecords <= mRecordLimit && aBytes <= kArenaSize - mUsed;
    }
    [[gnu::always_inline]] void* Allocate(size_t aSize) {
        const size_t rounded = RoundUp(aSize, kRecordAlignment);
        if (!HasRoom(1, rounded)) [[unlikely]] {
            MakeRoom(aSize);
        }
        void* record = mCurrent->mArena + mUsed;
        // The back end last read these lines a whole ring ago. Taking them before the stores reach
        // them keeps the stores from waiting, and costs nothing once they are here.
        TAVI::platform::prefetchForWrite(reinterpret_cast<uintptr_t>(record) + kPrefetchDistance);
        TAVI::platform::prefetchForWrite(reinterpret_cast<uintptr_t>(&mCurrent->mCommands[mCount]) +
                                         kPrefetchDistance);
        mUsed += rounded;
        mCurrent->mCommands[mCount++] = record;
        mIdle = false;
        mMayError = true;
        return record;
    }

    // `aAwaited`: this thread waits for the buffer's replay next.
    void HandOver(bool aAwaited = false);
    // For a thread that has filled the ring.
    void SleepUntilRoom();
    // A buffer that its thread waits for travels whole in the line of the count that hands it
    // over, when its records fit there: the back end then moves no line of the buffer's own, which
    // is most of what a short question costs. The note of the raise says which buffer it is, as
    // the count's last bits, and where in the line each record begins.
    static constexpr uint32_t kMostRecordsInLine = Progress::kPayloadInLine / kRecordAlignment;
    static constexpr uint32_t kNumberBits = 8;  // more than the ring's buffers
    static constexpr uint32_t kOffsetBits = 3;  // an offset in the line, in units of alignment
    static constexpr uint32_t kNumberMask = (1u << kNumberBits) - 1;
    static constexpr uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
    static_assert(kMostRecordsInLine < (1u << kOffsetBits) &&
                  kNumberBits + kOffsetBits * kMostRecordsInLine <= 32 &&
                  (1u << kNumberBits) > 2 * kBufferCount);
    // Copies the buffer into the count's line, and answers the note; 0 when it does not fit.
    uint32_t CarryInLine(uint32_t aNumber);
    // For the back end: the records of buffer `aNumber` that came in the line, or none.
    std::span<const void* const> RecordsInLine(
        uint32_t aNumber, std::array<const void*, kMostRecordsInLine>& aRecords) const;
    [[gnu::cold]] void TakeStamps();
    void ExitAndJoin();
    // The records of the buffers numbered `aFirst` to `aLast` that have been handed over, counted
    // until there are `aEnough`. For either thread.
    uint32_t RecordsIn(uint32_t aFirst, uint32_t aLast, uint32_t aEnough) const;
    // Whether more records than the back end's lead are still to be replayed up to the buffer
    // numbered `aMark`, which has been handed over.
    bool IsAheadOfLead(uint32_t aMark) const;
    // For a wait longer than the lead, until the buffer numbered `aMark` has been replayed.
    void SleepThroughReplay(uint32_t aMark);
    void WaitForSwapFence();
    void ReplayFetchingCopies(const CommandBuffer& aBuffer, uint32_t aNumber);
    void ThreadLoop();

    static constinit inline std::atomic<bool> sExiting = false;

    // The application thread's. mUsed and mCount describe mCurrent.
    alignas(kApart) CommandBuffer* mCurrent = mBuffers;
    uint32_t mUsed = 0;
    uint32_t mCount = 0;
    uint32_t mRecordLimit = kFirstRecords;  // the records that mCurrent takes
    UseStamp mUseStamp = 0;
    // A buffer's worth of stamps before the end of the range: a hand-over there takes the next one.
    UseStamp mStampsEnd = 0;
    bool mIdle = true;  // everything placed has been replayed
    bool mMayError = false;
    bool mFenceWaited = true;
    bool mFencePostOwed = false;    // mFenceReadySem's post is still to be taken
    uint32_t mFencePostBuffer = 0;  // the number of the buffer that posts it after the last swap
    // Whether a swap makes a fence: not after a binding has dropped one that nothing waited for,
    // until a wait finds none.
    bool mMakeFences = true;
    bool mStarted = false;
    int mProducer = 0;
    UseStamp mStampAtSwap = 0;
    UseStamp mReplayedStamp = 0;
    // Fixed once the thread has started; any thread reads them.
    const pid_t mCreatorTid;
    const pid_t mProcess;
    TAVI::EglMessages* const mEglMessages;
    pthread_t mThread = {};
    // The application thread's again.
    uint32_t mHandedCount = 0;  // what mHandedOver says, without reading it back
    // The buffers still to be replayed when a thread that has filled the ring is woken: a few
    // dozen microseconds of the back end's work, learned from the last such sleep.
    uint32_t mLeftAtWake = kBufferCount / 2;
    // The back end's time for a record, as this thread saw it in its long waits.
    TAVI::platform::WorkPace mPace;

    // The back end writes mSwapFence in the record that makes the fence, and posts mFenceReadySem
    // after it: it is the back end's until the application thread's wait has returned. The habit
    // is the application thread's.
    alignas(kApart) Semaphore mFenceReadySem;  // mSwapFence has been written
    EGLSyncKHR mSwapFence = EGL_NO_SYNC_KHR;
    PollingHabit mFenceHabit;

    // Raised by the application thread, waited on by the back end; and the other way round. Each
    // has lines of its own, so that a raise moves only the line that the other side reads.
    Progress mHandedOver;
    Progress mReplayed;

    // The back-end thread's.
    alignas(kApart) bool mExit = false;
    // Of mDraft, for the next raise: a result's at least.
    static constexpr uint32_t kLeastDraft = sizeof(uint64_t);
    uint32_t mDraftBytes = kLeastDraft;
    alignas(uint64_t) std::array<std::byte, Progress::kPayloadSize> mDraft{};

    CommandBuffer mBuffers[kBufferCount];
};

}  // namespace GLT20::Sorrelby
