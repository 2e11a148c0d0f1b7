// The command ring and the thread at its far end.

#include "plugins/glt20/backend.h"

#include <unistd.h>

#include <cstdio>
#include <span>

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

void Backend::HandOver() {
    if (mUseStamp >= mStampsEnd) [[unlikely]]
        TakeStamps();
    mCurrent->mCount = mCount;
    mHandedRecords += mCount;
    mHandedOver.Raise(++mHandedCount);

    // The next buffer is free once at most all the others are still to be replayed. A thread that
    // has filled the ring sleeps until half of it is free: woken for each buffer, it would spend
    // longer on that than on recording, and the back end has work enough meanwhile.
    if (sExiting) {
        mReplayed.WaitFor(mHandedCount);
    } else if (!mReplayed.HasReached(mHandedCount - (kBufferCount - 1))) {
        mReplayed.SleepUntil(mHandedCount - kBufferCount / 2);
    }

    mProducer = (mProducer + 1) % kBufferCount;
    mCurrent = &mBuffers[mProducer];
    mUsed = mCount = mCurrent->mCopyCount = 0;
}

void Backend::Flush() {
    if (mCount != 0) HandOver();
}

void Backend::FlushAndWait() {
    if (mIdle) return;
    if (mCount != 0) HandOver();
    // The back end's answer comes sooner than the records that follow it: have the lines that they
    // go into ready meanwhile. The back end is done with them.
    for (const void* line :
         {static_cast<const void*>(mCurrent->mArena), static_cast<const void*>(mCurrent)}) {
        TAVI::platform::prefetchForWrite(reinterpret_cast<uintptr_t>(line));
    }
    mReplayed.WaitFor(mHandedCount, mHandedRecords, mMayPoll);
    mIdle = true;
    mReplayedStamp = mUseStamp;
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
void Backend::ReplayFetchingCopies(const CommandBuffer& aBuffer, uint32_t aNumber) {
    // The records ahead of a copy's own: a draw and the calls that set it up.
    constexpr uint32_t kRecordsAhead = 3;
    const std::span<const void* const> records(aBuffer.mCommands, aBuffer.mCount);
    uint32_t replayed = 0;
    for (const Copy& copy : std::span(aBuffer.mCopies, aBuffer.mCopyCount)) {
        const uint32_t fetch_at = std::max(copy.mRecord, kRecordsAhead) - kRecordsAhead;
        if (fetch_at > replayed) {
            ReplayWakingAhead(records.subspan(replayed, fetch_at - replayed), aNumber,
                              records.size() - fetch_at);
            replayed = fetch_at;
        }
        constexpr uint32_t kLine = 64;
        const auto* bytes = static_cast<const std::byte*>(copy.mData);
        for (uint32_t offset = 0; offset < copy.mBytes; offset += kLine) {
            __builtin_prefetch(bytes + offset);
        }
    }
    ReplayWakingAhead(records.subspan(replayed), aNumber, 0);
}

// A waiter that sleeps is woken once the work that it waits for is about to end, as long ahead as
// its waking takes: it then polls for the last of it. A few records at a time are replayed between
// the looks, as few as take much less than a waking.
void Backend::ReplayWakingAhead(std::span<const void* const> aRecords, uint32_t aNumber,
                                size_t aRecordsAfter) {
    constexpr size_t kRecordsBetweenLooks = 4;
    while (!aRecords.empty()) {
        const size_t count = std::min(kRecordsBetweenLooks, aRecords.size());
        BackendImpl::Replay(*this, aRecords.first(count));
        aRecords = aRecords.subspan(count);
        mRecordsReplayed += count;
        const int64_t mark = mReplayed.SleepingFor();
        if (mark >= 0 && mark != mWokenAheadFor) {
            LookAtSleeper(mark, aNumber, aRecords.size() + aRecordsAfter);
        }
    }
}

// `aNumber` is the count that the buffer under replay raises, with `aRecordsLeft` records left.
//
// The time left is foretold from the records left and the pace of the records replayed since the
// sleeper was first seen, which holds whatever else the machine is doing meanwhile, and from how
// much longer than that the last records of a wait have lately taken: those that end a frame make
// the driver draw it. The clock is read only near the end.
void Backend::LookAtSleeper(int64_t aMark, uint32_t aNumber, size_t aRecordsLeft) {
    using std::chrono::steady_clock;
    if (aMark != mWatched.mMark) {
        // Beyond these the waiter is far from its mark. They are counted only once handed over.
        constexpr uint32_t kBuffersAhead = 4;
        const auto mark = static_cast<uint32_t>(aMark);
        const auto ahead = static_cast<int32_t>(mark - aNumber);
        if (ahead < 0 || ahead > static_cast<int32_t>(kBuffersAhead) ||
            !mHandedOver.HasReached(mark)) {
            return;
        }
        size_t records = aRecordsLeft;
        for (uint32_t later = aNumber; later != mark; ++later) {
            records += mBuffers[later % kBufferCount].mCount;
        }
        mWatched = {aMark, steady_clock::now(), records, mRecordsReplayed};
        return;
    }
    // Enough records to tell the pace by, and how near the end is before the clock is read.
    constexpr uint64_t kPaceRecords = 8;
    constexpr int kLeadsNear = 4;
    const auto lead = mReplayed.Lead();
    const uint64_t done = mRecordsReplayed - mWatched.mReplayedBefore;
    const uint64_t left = mWatched.mRecords - std::min(done, mWatched.mRecords);
    if (done < kPaceRecords || static_cast<float>(left) * mPerRecord > kLeadsNear * lead) return;
    const auto now = steady_clock::now();
    const auto foretold = left * (now - mWatched.mSince) / done;
    if (foretold + mTail > lead) return;
    mWokenAheadFor = aMark;
    mWokenAhead = {now, foretold};
    mReplayed.WakeAhead(static_cast<uint32_t>(aMark));
}

// Follows the raise to `aNumber`. A tail too long to wake a waiter ahead of is forgotten little by
// little, so that it is tried again now and then.
void Backend::LearnTail(uint32_t aNumber) {
    if (mWokenAheadFor == aNumber) {
        const auto error =
            std::chrono::steady_clock::now() - mWokenAhead.mAt - mWokenAhead.mForetold;
        mTail = std::max(mTail + (error - mTail) / 4, decltype(mTail){});
    } else if (mWatched.mMark == aNumber) {
        mTail -= mTail / 8;
    }
}

void Backend::ThreadLoop() {
    // A buffer this full tells how long a record takes, over the time taken to look at the clock.
    constexpr uint32_t kTimedRecords = 16;
    char name[32];
    std::snprintf(name, sizeof name, "glt20_%u", static_cast<unsigned>(mCreatorTid));
    pthread_setname_np(pthread_self(), name);
    TAVI::EglMessages::CollectOnThisThread(mEglMessages);

    for (uint32_t replayed = 0; !mExit; ++replayed) {
        // A waiter woken ahead has its next records ready soon after the raise.
        if (mMayPoll && mWokenAheadFor == replayed) {
            TAVI::platform::spinUntil([&] { return mHandedOver.HasReached(replayed + 1); },
                                      PollingHabit::kLimit);
        }
        mHandedOver.WaitFor(replayed + 1);
        const CommandBuffer& buffer = mBuffers[replayed % kBufferCount];
        // The first record is fetched together with the list that points at it.
        __builtin_prefetch(buffer.mArena);
        const uint32_t count = buffer.mCount;
        const bool timed = count >= kTimedRecords;
        const auto start =
            timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        ReplayFetchingCopies(buffer, replayed + 1);
        if (timed) {
            const auto each = (std::chrono::steady_clock::now() - start) / float(count);
            mPerRecord += (mPerRecord.count() == 0 ? each - mPerRecord : (each - mPerRecord) / 4);
        }
        mReplayed.Publish(mRecordsReplayed, mPerRecord);
        mReplayed.Raise(replayed + 1);
        LearnTail(replayed + 1);
        if (sExiting) Shutdown::NoteReplayAtExit();
    }

    // The application made neither call.
    TAVI::EglMessages::DiscardOnThisThread();
    if (mSwapFence) Call<Cmd_eglDestroySyncKHR>(CurrentDisplay(), mSwapFence);
    Call<Cmd_eglReleaseThread>();
}

}  // namespace GLT20::Sorrelby
