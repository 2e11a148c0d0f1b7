// Query objects. The back end polls ended queries at each swap and glFinish, so that the usual
// questions about last frame's queries need no wait.
//
// A result belongs to one glEndQuery. Both threads count those calls: the back end asks the driver
// only once it has replayed that one, and publishes only if the query has not been begun again.

#include <algorithm>

#include "plugins/glt20/state/state.h"

namespace GLT20::Sorrelby {
namespace {

constexpr auto kQueryTargets = std::to_array<GLenum>(
    {GL_ANY_SAMPLES_PASSED, GL_ANY_SAMPLES_PASSED_CONSERVATIVE, GL_PRIMITIVES_GENERATED,
     GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, GL_TIME_ELAPSED_EXT});

// The first two targets exclude each other.
constexpr size_t kOcclusionTargets = 2;

}  // namespace

void State::ForgetResult(QueryData& aQuery) {
    aQuery.mLastPollFrame = 0;
    const std::lock_guard lock(mQueryMutex);
    aQuery.mEnd = 0;
    aQuery.mResult.reset();
}

bool State::BeginQuery(GLenum aTarget, GLuint aQuery) {
    static_assert(kQueryTargets.size() == kQueryTargetCount);
    const QueryRecord& query = mQueries.Get(aQuery);
    if (!query) return false;

    const size_t slot = IndexIn(kQueryTargets, aTarget);
    if (aQuery == 0 || slot == kQueryTargets.size() || mQueryBindings[slot]) return true;
    if (slot < kOcclusionTargets && mQueryBindings[1 - slot]) return true;
    if (query->mTarget != GL_NONE && query->mTarget != aTarget) return true;
    query->mTarget = aTarget;
    mQueryBindings[slot] = query;
    ForgetResult(*query);
    return true;
}

void State::EndQuery(GLenum aTarget) {
    ++mEnds;
    const size_t slot = IndexIn(kQueryTargets, aTarget);
    if (slot == kQueryTargets.size() || !mQueryBindings[slot]) return;
    QueryRecord query = std::move(mQueryBindings[slot]);
    const std::lock_guard lock(mQueryMutex);
    query->mEnd = mEnds;
    if (!std::exchange(query->mListed, true)) mEndedQueries.push_back(std::move(query));
}

// A time stamp is never polled, so every question about it goes to the back end.
void State::CountQuery(GLuint aQuery) {
    const QueryRecord& query = mQueries.Get(aQuery);
    if (query && query->mTarget == GL_NONE) query->mTarget = GL_TIMESTAMP_EXT;
}

std::optional<GLuint> State::GetQueryBinding(GLenum aTarget) const {
    const size_t slot = IndexIn(kQueryTargets, aTarget);
    if (slot == kQueryTargets.size()) return std::nullopt;
    return NameOf(mQueryBindings[slot]);
}

std::optional<GLuint> State::GetQueryObject(GLuint aQuery, GLenum aName) {
    if (!mQueries.Is(aQuery)) return std::nullopt;
    QueryData& query = *mQueries.Get(aQuery);
    // A second question in one frame may be a loop that would never see the next swap's poll.
    const bool repeats = query.mLastPollFrame >= mFrame;
    query.mLastPollFrame = std::max(query.mLastPollFrame, mFrame);

    const std::lock_guard lock(mQueryMutex);
    if (aName == GL_QUERY_RESULT) return query.mResult;
    if (aName != GL_QUERY_RESULT_AVAILABLE || query.mEnd == 0) return std::nullopt;
    if (query.mResult) return GL_TRUE;
    return repeats ? std::nullopt : std::optional<GLuint>(GL_FALSE);
}

// Until the next begin, the mirror no longer claims that the result is not available.
void State::NoteQueryAsked(GLuint aQuery) {
    if (mQueries.Is(aQuery)) mQueries.Get(aQuery)->mLastPollFrame = UINT64_MAX;
}

void State::RemoveQuerys(const std::vector<QueryRecord>& aQueries) {
    for (const QueryRecord& query : aQueries) {
        std::replace(mQueryBindings.begin(), mQueryBindings.end(), query, QueryRecord());
        ForgetResult(*query);
        const std::lock_guard lock(mQueryMutex);
        if (query->mListed) std::erase(mEndedQueries, query);
    }
}

void State::AdoptEndedQueries() {
    const std::lock_guard lock(mQueryMutex);
    mPendingQueries.insert(mPendingQueries.end(), mEndedQueries.begin(), mEndedQueries.end());
    mEndedQueries.clear();
}

// Answers whether the query needs no more polling.
bool State::PollQuery(const Context& aContext, QueryData& aQuery) {
    std::unique_lock lock(mQueryMutex);
    const uint64_t end = aQuery.mEnd;
    if (end > mReplayedEnds) return false;
    if (end != 0) {
        lock.unlock();
        const GLuint name = mQueries.MapToDKK(aQuery.mName);
        GLuint available = GL_FALSE;
        GLuint result = 0;
        aContext.Call<Cmd_glGetQueryObjectuiv>(name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == GL_FALSE) return false;
        aContext.Call<Cmd_glGetQueryObjectuiv>(name, GL_QUERY_RESULT, &result);
        lock.lock();
        if (aQuery.mEnd != end) return false;
        aQuery.mResult = result;
    }
    aQuery.mListed = false;
    return true;
}

void State::UpdateQuery(const Context& aContext, bool aEndedFirst) {
    if (aEndedFirst) AdoptEndedQueries();
    std::erase_if(mPendingQueries,
                  [&](const QueryRecord& aQuery) { return PollQuery(aContext, *aQuery); });
    if (!aEndedFirst) AdoptEndedQueries();
}

}  // namespace GLT20::Sorrelby
