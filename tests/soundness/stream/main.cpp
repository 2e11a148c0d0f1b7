// gl_stream SEED CALLS: makes at least so many random, valid calls and prints their transcript.
// Lines that begin with "#" tell about the run and may differ. See differential.py.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/desktop/zygote.h"
#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

// Enough questions in one frame to send `glt` to direct mode.
constexpr int kBurst = 60;

class Director {
public:
    explicit Director(Stream& stream) : s(stream) {
        for (const auto topic : {bufferSteps, textureSteps, framebufferSteps, programSteps,
                                 vertexArraySteps, drawSteps, syncSteps, stateSteps}) {
            for (const Step& step : topic()) {
                all_.insert(all_.end(), step.weight, step);
                if (step.kind == Step::Kind::command) {
                    commands_.insert(commands_.end(), step.weight, step);
                }
            }
        }
    }

    void run(uint64_t calls) {
        chooseTextureFormats(s);
        replaceContext();
        warmUp();
        while (s.transcript.calls() < calls)
            s.random.oneIn(12) ? visitAnotherThread() : playScene();
        s.transcript.step("read everything");
        readAllBuffers(s);
        look();
        s.transcript.flush();
    }

private:
    void swap() {
        s.context().egl->swap();
        s.transcript.flush();
    }

    void warmUp() {
        s.transcript.step("warm up");
        for (int frame = 0; frame < kSwapsUntilThreaded; ++frame) swap();
    }

    // The queue is empty after a read, so asking the witness hides nothing.
    void look() {
        s.transcript.step("look");
        readSurface(s);
        s.witness.probe();
        s.transcript.expect("the driver has reported no error", s.witness.errors() == 0);
    }

    // The masks are set because drivers differ in how they report their initial ones.
    void replaceContext() {
        s.transcript.step("make a new context");
        const auto& other = s.contexts[1 - s.current].egl;
        s.context() = {};
        s.context().egl = std::make_unique<HeadlessContext>(
            3, other ? other->context() : EGL_NO_CONTEXT, kSurfaceSize);
        s.witness.watchCurrentContext();
        setStencilState(s, GL_FRONT_AND_BACK);
        clearSurface(s);
    }

    void switchContext() {
        s.transcript.step("switch to the other context");
        s.random.oneIn(2) ? CALL(glFinish) : waitForCompletion(s);
        s.current = 1 - s.current;
        const bool replace = !s.context().egl || s.random.oneIn(16);
        replace ? replaceContext() : s.context().egl->makeCurrent();
    }

    void playFrame(const std::vector<Step>& steps) {
        for (int left = s.random.below(s.random.among({8, 40, 40, 150})); left > 0; --left) {
            const Step& step = s.random.among(steps);
            s.transcript.step(step.name);
            step.run(s);
            if (s.random.oneIn(300)) switchContext();
        }
        if (s.random.oneIn(2)) look();
        s.transcript.step("swap");
        swap();
    }

    void playScene() {
        const std::vector<Step>& steps = s.random.oneIn(2) ? all_ : commands_;
        for (int left = s.random.between(4, 12); left > 0; --left) playFrame(steps);
        if (!s.random.oneIn(3)) return;
        s.transcript.step("ask a burst of questions");
        for (int left = kBurst; left > 0; --left) s.random.oneIn(2) ? askState(s) : askViewport(s);
    }

    void visitAnotherThread() {
        s.transcript.step("move to another thread");
        HeadlessContext::release();
        std::thread([&] {
            s.context().egl->makeCurrent();
            warmUp();
            playScene();
            s.transcript.step("move back");
            s.random.oneIn(2) ? HeadlessContext::release() : void(CALL(eglReleaseThread));
        }).join();
        s.context().egl->makeCurrent();
    }

    Stream& s;
    // Each step as often as its weight says.
    std::vector<Step> all_;
    std::vector<Step> commands_;
};

}  // namespace
}  // namespace soundness

int main(int argc, char** argv) {
    const bool forked = argc == 4 && std::string_view(argv[3]) == "--forked";
    if (argc != 3 && !forked) {
        std::fputs("usage: gl_stream SEED CALLS [--forked]\n", stderr);
        return 2;
    }
    const uint64_t seed = std::strtoull(argv[1], nullptr, 0);
    // Left to itself Mesa never hands out a deleted name again, as other drivers do.
    if (seed % 2 == 0) setenv("force_gl_names_reuse", "true", 1);
    // Interpreting vertex shaders is ten times faster here than compiling one for each layout.
    setenv("DRAW_USE_LLVM", "0", 1);
    // With raster threads, two runs on bare Mesa can differ. Drawing is still put off until a
    // flush.
    setenv("LP_NUM_THREADS", "0", 1);
    if (forked) TAVI::test::continueInForkedProcess("gl_stream");

    soundness::Stream s(seed);
    soundness::Director(s).run(std::strtoull(argv[2], nullptr, 0));
    std::printf("# calls %llu\n# colors %zu\n",
                static_cast<unsigned long long>(s.transcript.calls()), s.colors_seen.size());
    for (const std::string& thread : s.witness.threads())
        std::printf("# thread %s\n", thread.c_str());
}
