// A few frames of large uploads, then frames as before: the heap in use falls back.

#include <malloc.h>

#include "tests/soundness/stream/stream.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STREAM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STREAM_SANITIZED 1
#endif
#endif

#ifdef STREAM_SANITIZED
// The sanitizers' count, which leaves out what they hold back from reuse.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soundness {
namespace {

// Each a copy that an engine may keep for a later replay, and together more than a frame of the
// other steps copies.
constexpr size_t kUpdateSize = size_t{3} << 20;
constexpr int kUpdatesPerFrame = 4;
constexpr int kBurstFrames = 3;
// As many as a program may take to give back what it no longer needs.
constexpr int kSteadyFrames = 200;
// Less than one frame of the burst, far more than the steady frames need.
constexpr size_t kMostKept = size_t{8} << 20;

// Bytes of the heap in use: allocated and not yet freed, whatever the allocator keeps besides.
size_t heapInUse() {
#ifdef STREAM_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

void uploadABurst(Stream& s) {
    const Ref<Buffer> buffer = GENERATE(glGenBuffers, s.shared.buffers);
    bindBuffer(s, GL_COPY_WRITE_BUFFER, buffer);
    CALL(glBufferData, GL_COPY_WRITE_BUFFER, kUpdateSize, nullptr, GL_DYNAMIC_DRAW);
    buffer->size = kUpdateSize;
    CALL(glFinish);
    const size_t before = heapInUse();

    for (int frame = 0; frame < kBurstFrames; ++frame) {
        for (int update = 0; update < kUpdatesPerFrame; ++update) {
            CALL(glBufferSubData, GL_COPY_WRITE_BUFFER, 0, kUpdateSize, s.randomBytes(kUpdateSize));
        }
        s.context().egl->swap();
    }
    for (int frame = 0; frame < kSteadyFrames; ++frame) s.context().egl->swap();
    CALL(glFinish);
    const size_t after = heapInUse();
    s.transcript.expect("the heap has come back to its size before the burst",
                        after < before + kMostKept);

    DESTROY(glDeleteBuffers, s.shared.buffers, buffer);
    bufferBinding(s.context(), GL_COPY_WRITE_BUFFER) = {};
}

}  // namespace

std::vector<Step> burstSteps(const Stream& s) {
    if (!s.has("bursts")) return {};
    return {{"upload a burst, then swap as before", uploadABurst, 1}};
}

}  // namespace soundness
