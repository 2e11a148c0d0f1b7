// Query objects, GL fences, their labels, and EGL fences.

#include <utility>

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

constexpr size_t kMostQueries = 4;
constexpr size_t kMostFences = 3;
constexpr GLuint64 kPatienceNs = 60'000'000'000;
constexpr GLenum kQueryTargets[] = {GL_ANY_SAMPLES_PASSED, GL_PRIMITIVES_GENERATED,
                                    GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN};

bool isActive(Context& context, const Ref<Query>& query) {
    return context.active_queries[query->target] == query;
}

void beginOrEndQuery(Stream& s) {
    Context& context = s.context();
    const bool make = context.queries.size() < kMostQueries;
    const Ref<Query> query =
        make ? GENERATE(glGenQueries, context.queries) : s.random.among(context.queries);
    const GLenum target = query->target != GL_NONE ? query->target : s.random.among(kQueryTargets);
    Ref<Query>& active = context.active_queries[target];
    if (active) CALL(glEndQuery, target);
    active = active == query ? nullptr : query;
    if (active) CALL(glBeginQuery, query->target = target, query);
}

void deleteQuery(Stream& s) {
    Context& context = s.context();
    if (context.queries.empty()) return;
    const Ref<Query> query = s.random.among(context.queries);
    if (isActive(context, query)) return;
    DESTROY(glDeleteQueries, context.queries, query);
    if (s.random.oneIn(4)) s.transcript.expect("no query", !CALL(glIsQuery, query));
}

// How often a poll repeats varies, so polls stay out of the transcript.
void askAboutQuery(Stream& s) {
    Context& context = s.context();
    if (context.queries.empty()) return;
    const Ref<Query> query = s.random.among(context.queries);
    if (isActive(context, query)) {
        GLint name = 0;
        CALL(glGetQueryiv, query->target, GL_CURRENT_QUERY, &name);
        return s.transcript.expect("active", static_cast<GLuint>(name) == query->name);
    }
    for (GLuint available = s.random.oneIn(2); !available;) {
        glGetQueryObjectuiv(query->name, GL_QUERY_RESULT_AVAILABLE, &available);
    }
    GLuint result = ~0U;
    CALL(glGetQueryObjectuiv, query, GL_QUERY_RESULT, &result);
    s.transcript.answer("result", result);
}

void clientWait(Stream& s, GLsync fence) {
    const GLenum outcome = CALL(glClientWaitSync, fence, GL_SYNC_FLUSH_COMMANDS_BIT, kPatienceNs);
    s.transcript.expect("signalled",
                        outcome == GL_ALREADY_SIGNALED || outcome == GL_CONDITION_SATISFIED);
}

void trimFences(Stream& s) {
    std::vector<GLsync>& fences = s.shared.fences;
    if (fences.size() <= kMostFences) return;
    CALL(glDeleteSync, fences.front());
    fences.erase(fences.begin());
}

void keepFence(Stream& s, GLsync fence) {
    s.shared.fences.push_back(fence);
    trimFences(s);
}

void placeFence(Stream& s) {
    std::vector<GLsync>& fences = s.shared.fences;
    fences.push_back(CALL(glFenceSync, GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    if (s.random.oneIn(4)) CALL(glWaitSync, s.random.among(fences), 0, GL_TIMEOUT_IGNORED);
    trimFences(s);
}

void waitForFence(Stream& s) {
    if (s.shared.fences.empty()) return;
    GLsync fence = s.random.among(s.shared.fences);
    s.transcript.expect("is a fence", CALL(glIsSync, fence));
    clientWait(s, fence);
    GLint status = GL_NONE;
    CALL(glGetSynciv, fence, GL_SYNC_STATUS, 1, nullptr, &status);
    s.transcript.expect("status", status == GL_SIGNALED);
}

// A label is the share group's, like the fence, and may be set and asked from any context.
void labelFence(Stream& s) {
    if (s.shared.fences.empty()) return;
    GLsync fence = s.random.among(s.shared.fences);
    if (s.random.oneIn(2)) {
        const std::string label = "fence " + std::to_string(s.random.below(1000));
        CALL(glObjectPtrLabel, fence, -1, label.c_str());
    }
    std::vector<uint8_t> label(16, 0xFF);
    GLsizei length = -1;
    CALL(glGetObjectPtrLabel, fence, static_cast<GLsizei>(label.size()), &length,
         reinterpret_cast<GLchar*>(label.data()));
    s.transcript.answer("length", length);
    s.transcript.answer("label", label);
}

void destroyEglFence(Stream& s, EGLSyncKHR fence) {
    static const auto eglDestroySyncKHR = EXTENSION(eglDestroySyncKHR);
    s.transcript.expect("destroyed", CALL(eglDestroySyncKHR, headlessDisplay(), fence));
}

EGLSyncKHR createEglFence(Stream& s) {
    static const auto eglCreateSyncKHR = EXTENSION(eglCreateSyncKHR);
    return CALL(eglCreateSyncKHR, headlessDisplay(), EGL_SYNC_FENCE_KHR,
                ClientMemory(std::vector{EGL_NONE}));
}

// The oldest goes once there are too many.
void keepEglFence(Stream& s, EGLSyncKHR fence) {
    std::vector<EGLSyncKHR>& fences = s.shared.egl_fences;
    fences.push_back(fence);
    if (fences.size() <= kMostFences) return;
    destroyEglFence(s, fences.front());
    fences.erase(fences.begin());
}

void placeEglFence(Stream& s) {
    keepEglFence(s, createEglFence(s));
}

void clientWaitForEglFence(Stream& s, EGLSyncKHR fence) {
    static const auto eglClientWaitSyncKHR = EXTENSION(eglClientWaitSyncKHR);
    static const auto eglGetSyncAttribKHR = EXTENSION(eglGetSyncAttribKHR);
    const EGLint outcome = CALL(eglClientWaitSyncKHR, headlessDisplay(), fence,
                                EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, kPatienceNs);
    EGLint status = EGL_NONE;
    CALL(eglGetSyncAttribKHR, headlessDisplay(), fence, EGL_SYNC_STATUS_KHR, &status);
    s.transcript.expect("signalled",
                        outcome == EGL_CONDITION_SATISFIED_KHR && status == EGL_SIGNALED_KHR);
}

void waitForEglFence(Stream& s) {
    if (!s.shared.egl_fences.empty()) clientWaitForEglFence(s, s.random.among(s.shared.egl_fences));
}

void flushOrFinish(Stream& s) {
    s.random.oneIn(3) ? CALL(glFinish) : CALL(glFlush);
}

}  // namespace

// With a fence, as glFinish does not wait under `glt`.
void waitForCompletion(Stream& s) {
    GLsync fence = CALL(glFenceSync, GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    clientWait(s, fence);
    CALL(glDeleteSync, fence);
}

// The work before a fence is complete for every context that has waited on it, with the server or
// with the client. Mesa flushes as it makes a fence; others need the flush, which `glt` drops.
Handover leaveInOrder(Stream& s) {
    enum Way { finish, own_fence, fence, egl_fence, egl_fence_for_the_server };
    std::vector<Way> ways = {own_fence, fence, fence, egl_fence};
    if (s.has("finish")) ways.push_back(finish);
    if (s.has("egl_waits")) ways.push_back(egl_fence_for_the_server);
    const Way way = s.random.among(ways);
    switch (way) {
        case finish:
            CALL(glFinish);
            return {};
        case own_fence:
            waitForCompletion(s);
            return {};
        case fence: {
            const GLsync sync = CALL(glFenceSync, GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            CALL(glFlush);
            return {.fence = sync, .server_wait = s.random.oneIn(2)};
        }
        default: {
            const EGLSyncKHR sync = createEglFence(s);
            CALL(glFlush);
            return {.egl_fence = sync, .server_wait = way == egl_fence_for_the_server};
        }
    }
}

// Runs `work` in the context that handed over, whose thread may make calls that need no order with
// the current context's work.
void inPrevious(Stream& s, int previous, const std::function<void()>& work) {
    const int current = std::exchange(s.current, previous);
    s.onLane(work);
    s.current = current;
}

// A fence is deleted by the context that waited, or later by any context. With `prompt_deletes`,
// the one that made it may delete it as soon as the wait has returned, while an engine may still
// have the wait to make. An EGL fence that was waited on with the server may also be destroyed by
// the context that made it once it runs again.
void takeOver(Stream& s, int previous, const Handover& handover) {
    static const auto eglWaitSyncKHR = EXTENSION(eglWaitSyncKHR);
    if (const GLsync fence = handover.fence) {
        if (handover.server_wait) {
            CALL(glWaitSync, fence, 0, GL_TIMEOUT_IGNORED);
        } else {
            clientWait(s, fence);
        }
        if (s.has("prompt_deletes") && s.random.oneIn(3)) {
            return inPrevious(s, previous, [&] { CALL(glDeleteSync, fence); });
        }
        return s.random.oneIn(2) ? CALL(glDeleteSync, fence) : keepFence(s, fence);
    }
    if (const EGLSyncKHR fence = handover.egl_fence) {
        if (handover.server_wait) {
            s.transcript.expect("waited", CALL(eglWaitSyncKHR, headlessDisplay(), fence, 0));
        } else {
            clientWaitForEglFence(s, fence);
        }
        if (s.has("prompt_deletes") && s.random.oneIn(3)) {
            return inPrevious(s, previous, [&] { destroyEglFence(s, fence); });
        }
        if (handover.server_wait && s.random.oneIn(2)) {
            return s.shared.waited_egl_fences[previous].push_back(fence);
        }
        return s.random.oneIn(2) ? destroyEglFence(s, fence) : keepEglFence(s, fence);
    }
}

void destroyWaitedFences(Stream& s) {
    for (const EGLSyncKHR fence : s.shared.waited_egl_fences[s.current]) destroyEglFence(s, fence);
    s.shared.waited_egl_fences[s.current].clear();
}

std::vector<Step> syncSteps() {
    return {
        {"begin or end a query", beginOrEndQuery, 20},
        {"delete a query", deleteQuery, 2},
        {"place a fence", placeFence, 4},
        {"place an EGL fence", placeEglFence, 4},
        {"flush or finish", flushOrFinish, 5},
        {"ask about a query", askAboutQuery, 15, Step::Kind::question},
        {"wait for a fence", waitForFence, 4, Step::Kind::question},
        {"wait for an EGL fence", waitForEglFence, 4, Step::Kind::question},
        {"label a fence", labelFence, 2, Step::Kind::question},
    };
}

}  // namespace soundness
