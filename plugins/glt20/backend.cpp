// The command ring and the thread at its far end.

#include "plugins/glt20/backend.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <utility>

#include "platform/process.h"
#include "plugins/glt20/commands.h"
#include "plugins/glt20/log.h"
#include "plugins/glt20/replay/replay.h"
#include "plugins/glt20/shutdown.h"

namespace GLT20::Sorrelby {
namespace {

constinit UseStampRanges stamps;

}  // namespace

Backend::Backend(TAVI::EglMessages* aMessages)
    : mCreatorTid(TAVI::platform::threadId()), mProcess(getpid()), mEglMessages(aMessages) {
    TakeStamps();
    mReplayedStamp = mUseStamp;
}

std::unique_ptr<Backend> Backend::Start(TAVI::EglMessages* aMessages) {
    std::unique_ptr<Backend> backend(new (std::nothrow) Backend(aMessages));
    const auto run = [](void* aBackend) -> void* {
        static_cast<Backend*>(aBackend)->ThreadLoop();
        return nullptr;
    };
    if (!backend || pthread_create(&backend->mThread, nullptr, run, backend.get()) != 0) return {};
    backend->mStarted = true;
    return backend;
}

Backend::~Backend() {
    // A forked child has the object but not the thread.
    if (mStarted && mProcess == getpid()) ExitAndJoin();
}

void Backend::MakeRoom(size_t aSize) {
    HandOver();
    const bool memory = aSize <= kArenaSize;
    GLT20_CHECK(memory, "OOM: fail to allocate command buffer for size (%zu).", aSize);
}

// A stamp advances at most once for each record, so that between two hand-overs it advances by
// kMostRecords at most, and never out of its range. The next range lies above, so what compares
// stamps of this back end still holds.
void Backend::TakeStamps() {
    mUseStamp = stamps.Take();
    mStampsEnd = mUseStamp + UseStampRanges::kSize - kMostRecords;
}

void Backend::HandOver(bool aAwaited) {
    if (mUseStamp >= mStampsEnd) [[unlikely]]
        TakeStamps();
    mCurrent->mCount = mCount;
    ++mHandedCount;
    mHandedOver.Raise(mHandedCount, aAwaited ? CarryInLine(mHandedCount) : 0);

    // The next buffer is free once at most all the others are still to be replayed.
    if (sExiting) {
        mReplayed.WaitFor(mHandedCount);
    } else if (!mReplayed.HasReached(mHandedCount - (kBufferCount - 1))) {
        SleepUntilRoom();
    }

    mProducer = (mProducer + 1) % kBufferCount;
    mCurrent = &mBuffers[mProducer];
    mUsed = mCount = mCurrent->mCopyCount = 0;
    mRecordLimit = std::min<uint32_t>(mRecordLimit * kGrowth, kMostRecords);
}

// A thread that has filled the ring sleeps until most of it is free: woken for each buffer, it
// would spend longer on that than on recording, and each sleep costs it a few microseconds. It is
// woken while the back end still has the work of about two wakings ahead, so that the back end
// does not run dry meanwhile: that is half the ring where buffers of cheap calls take a
// microsecond each, and two buffers where a buffer of draws takes fifty.
void Backend::SleepUntilRoom() {
    using namespace std::chrono_literals;
    constexpr std::chrono::nanoseconds kTwoWakings = 40us;
    constexpr uint32_t kFewestLeft = 2;
    const uint32_t before = mReplayed.Value();
    const auto slept = mReplayed.SleepUntil(mHandedCount - mLeftAtWake);
    const uint32_t replayed = mReplayed.Value() - before;
    if (replayed == 0 || slept == 0ns) return;
    const auto per_buffer = std::max(slept / replayed, 1ns);
    const auto left = static_cast<uint32_t>((kTwoWakings + per_buffer - 1ns) / per_buffer);
    mLeftAtWake = std::clamp(left, kFewestLeft, uint32_t{kBufferCount / 2});
}

// The first record lies at the start of the arena, so the note gives the offsets of the others.
// The buffer itself stays as it is, and is not reused before its replay: what a record points at in
// its arena is still there.
uint32_t Backend::CarryInLine(uint32_t aNumber) {
    if (mUsed > Progress::kPayloadInLine) return 0;
    uint32_t note = aNumber & kNumberMask;
    for (uint32_t index = 1; index < mCount; ++index) {
        const auto offset =
            static_cast<const std::byte*>(mCurrent->mCommands[index]) - mCurrent->mArena;
        note |= static_cast<uint32_t>(offset / kRecordAlignment)
                << (kNumberBits + kOffsetBits * index);
    }
    // The first record begins the line: its offset's place holds the count.
    note |= mCount << kNumberBits;
    std::memcpy(mHandedOver.Payload<std::array<std::byte, Progress::kPayloadInLine>>(),
                mCurrent->mArena, mUsed);
    return note;
}

// The note is that of this buffer's raise or of a later one, and the count is at most the ring's
// buffers ahead: only this buffer's has its number's last bits.
std::span<const void* const> Backend::RecordsInLine(
    uint32_t aNumber, std::array<const void*, kMostRecordsInLine>& aRecords) const {
    const uint32_t note = mHandedOver.Note();
    const uint32_t count = note >> kNumberBits & kOffsetMask;
    if ((note & kNumberMask) != (aNumber & kNumberMask) || count == 0) return {};
    const std::byte* const line = mHandedOver.PayloadBytes();
    aRecords[0] = line;
    for (uint32_t index = 1; index < count; ++index) {
        const uint32_t offset = note >> (kNumberBits + kOffsetBits * index) & kOffsetMask;
        aRecords[index] = line + offset * kRecordAlignment;
    }
    return {aRecords.data(), count};
}

void Backend::Flush() {
    if (mCount != 0) HandOver();
}

void Backend::FlushAndWait() {
    if (mIdle) return;
    if (mCount != 0) HandOver(true);
    // The back end's answer comes sooner than the records that follow it: have the lines that they
    // go into ready meanwhile. The back end is done with them.
    for (const void* line :
         {static_cast<const void*>(mCurrent->mArena), static_cast<const void*>(mCurrent)}) {
        TAVI::platform::prefetchForWrite(reinterpret_cast<uintptr_t>(line));
    }
    // Work that outlasts the back end's lead is slept through, and polled for at its end. Polling
    // all the while would take from the back end a core that the host may run both threads on.
    if (IsAheadOfLead(mHandedCount)) {
        SleepThroughReplay(mHandedCount);
    } else {
        mReplayed.WaitFor(mHandedCount);
    }
    if (std::exchange(mFencePostOwed, false)) mFenceReadySem.Wait();
    mIdle = true;
    mReplayedStamp = mUseStamp;
    mRecordLimit = kFirstRecords;
}

// The records still to be replayed take about the back end's pace each, learned from the waits
// before, and this thread sleeps for most of that time by a timer of its own: a wake-up from the
// back end would cost the back end a call into the kernel, which on some machines takes as long as
// its work for a dozen records. A wait too short to foresee is slept through until the back end
// wakes this thread, as one foreseen too short ends: its lead of records before the end, where the
// mark is the last buffer handed over, and else at the mark's raise.
void Backend::SleepThroughReplay(uint32_t aMark) {
    const uint32_t records = RecordsIn(mReplayed.Value() + 1, aMark, UINT32_MAX);
    const auto sleep = mPace.sleepBefore(records);
    const auto start = std::chrono::steady_clock::now();
    auto how = Progress::Foreseen::kWell;
    if (sleep == sleep.zero()) {
        mReplayed.SleepUntil(aMark);
    } else {
        how = mReplayed.SleepFor(aMark, sleep, mPace.pollAfterWaking(records));
    }
    if (records != 0) {
        mPace.learn(records, std::chrono::steady_clock::now() - start,
                    how == Progress::Foreseen::kTooLong);
    }
}

// A buffer's count is written before it is handed over, and not again until it has been replayed.
// The back end may have gone past `aLast` since `aFirst` was read: there are then none.
uint32_t Backend::RecordsIn(uint32_t aFirst, uint32_t aLast, uint32_t aEnough) const {
    uint32_t records = 0;
    for (uint32_t number = aFirst; records < aEnough && Progress::IsAtOrPast(aLast, number);
         ++number) {
        records += mBuffers[(number - 1) % kBufferCount].mCount;
    }
    return records;
}

bool Backend::IsAheadOfLead(uint32_t aMark) const {
    const uint32_t enough = mReplayed.Lead() + 1;
    return RecordsIn(mReplayed.Value() + 1, aMark, enough) >= enough;
}

void Backend::ExitAndJoin() {
    Place<Cmd_ThreadExit>({&mExit});
    HandOver();
    pthread_join(mThread, nullptr);
}

bool Backend::IsOwnedByCaller() const {
    return mCreatorTid == TAVI::platform::threadId();
}

bool Backend::IsAwaitable() const {
    return mProcess == getpid() && !pthread_equal(mThread, pthread_self());
}

// Each count has one waiter, and that is another thread, so an exit only reads them.
//
// An exit that has begun sees each buffer replayed, or the back end sees the exit and wakes it: the
// exit's flag and the count of replays are written and then the other is read, all in one order.
bool Backend::HasReplayedAll() const {
    return mReplayed.ValueInOrder() == mHandedOver.Value();
}

// A copy comes from the other thread's core, a line at a time when the driver reads it. Fetched
// while the records before it are replayed, it is here when its own record is.
//
// Where the application thread sleeps until everything handed over has been replayed, it is woken
// a few records before that: the last records of a frame or of a binding take about as long as a
// waking, which then overlaps them. `aNumber` is the count that this buffer raises.
void Backend::ReplayFetchingCopies(const CommandBuffer& aBuffer, uint32_t aNumber) {
    // The records ahead of a copy's own: a draw and the calls that set it up.
    constexpr uint32_t kRecordsAhead = 3;
    const std::span<const void* const> records(aBuffer.mCommands, aBuffer.mCount);
    const uint32_t last = mHandedOver.Value();
    const uint32_t lead = mReplayed.Lead();
    const uint32_t later = RecordsIn(aNumber + 1, last, lead);
    uint32_t wake_at = UINT32_MAX;
    if (later < lead) {
        wake_at = aBuffer.mCount - std::min(aBuffer.mCount, lead - later);
    }
    uint32_t replayed = 0;
    const auto replay_to = [&](uint32_t aEnd) {
        if (wake_at < aEnd) {
            BackendImpl::Replay(*this, records.subspan(replayed, wake_at - replayed));
            replayed = wake_at;
            wake_at = UINT32_MAX;
            mReplayed.WakeAhead(last);
        }
        if (aEnd > replayed) {
            BackendImpl::Replay(*this, records.subspan(replayed, aEnd - replayed));
            replayed = aEnd;
        }
    };
    // The list of copies comes from the other core too, and each entry says where the replay stops
    // next: fetched whole here, the entries do not hold it up a line at a time.
    const std::span copies(aBuffer.mCopies, aBuffer.mCopyCount);
    TAVI::platform::prefetchForRead(copies.data(), copies.size_bytes());
    for (const Copy& copy : copies) {
        replay_to(std::max(copy.mRecord, kRecordsAhead) - kRecordsAhead);
        TAVI::platform::prefetchForRead(copy.mData, copy.mBytes);
    }
    replay_to(aBuffer.mCount);
}

void Backend::ThreadLoop() {
    char name[32];
    std::snprintf(name, sizeof name, "glt20_%u", static_cast<unsigned>(mCreatorTid));
    pthread_setname_np(pthread_self(), name);
    TAVI::EglMessages::CollectOnThisThread(mEglMessages);

    std::array<const void*, kMostRecordsInLine> in_line;
    for (uint32_t replayed = 0; !mExit; ++replayed) {
        const uint32_t number = replayed + 1;
        mHandedOver.WaitFor(number);
        if (const auto records = RecordsInLine(number, in_line); !records.empty()) {
            // Its thread waits for these few records. If it sleeps, it takes longer to wake than
            // they take.
            mReplayed.WakeAhead(number);
            BackendImpl::Replay(*this, records);
        } else {
            const CommandBuffer& buffer = mBuffers[replayed % kBufferCount];
            // The first record is fetched together with the list that points at it.
            __builtin_prefetch(buffer.mArena);
            ReplayFetchingCopies(buffer, number);
        }
        // The answer of the buffer's last query, if it had one, with the raise that tells of it.
        std::memcpy(mReplayed.Payload<std::array<std::byte, Progress::kPayloadSize>>(),
                    mDraft.data(), std::exchange(mDraftBytes, kLeastDraft));
        mReplayed.Raise(number);
        if (sExiting) Shutdown::NoteReplayAtExit();
    }

    // The application made neither call.
    TAVI::EglMessages::DiscardOnThisThread();
    if (mSwapFence) Call<Cmd_eglDestroySyncKHR>(CurrentDisplay(), mSwapFence);
    Call<Cmd_eglReleaseThread>();
}

}  // namespace GLT20::Sorrelby
