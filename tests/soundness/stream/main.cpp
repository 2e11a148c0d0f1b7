// gl_stream SEED CALLS: makes at least so many random, valid calls and prints their transcript.
// Lines that begin with "#" tell about the run and may differ. See differential.py.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ranges>
#include <set>
#include <string>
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
        std::vector<Step> steps;
        for (const auto topic : {bufferSteps, textureSteps, framebufferSteps, programSteps,
                                 vertexArraySteps, drawSteps, syncSteps}) {
            std::ranges::copy(topic(), std::back_inserter(steps));
        }
        std::ranges::copy(stateSteps(s), std::back_inserter(steps));
        std::ranges::copy(uniformSteps(s), std::back_inserter(steps));
        std::ranges::copy(debugSteps(s), std::back_inserter(steps));
        std::ranges::copy(burstSteps(s), std::back_inserter(steps));
        for (const Step& step : steps) {
            all_.insert(all_.end(), step.weight, step);
            if (step.kind == Step::Kind::command)
                commands_.insert(commands_.end(), step.weight, step);
        }
    }

    void run(uint64_t calls) {
        if (s.has("threads")) {
            for (int lane = 0; lane < kContexts; ++lane)
                s.lanes.push_back(std::make_unique<Lane>());
            s.transcript.runner = [this](const std::function<void()>& work) { s.onLane(work); };
        }
        chooseTextureFormats(s);
        replaceContext();
        warmUp();
        while (s.transcript.calls() < calls)
            s.random.oneIn(12) ? visitAnotherThread() : playScene();
        s.transcript.step("read everything");
        s.onLane([&] {
            readAllBuffers(s);
            look();
            destroyWaitedFences(s);
        });
        releaseLanes();
        s.transcript.flush();
    }

private:
    // A thread that ends with a context current leaves it locked in Mesa.
    void releaseLanes() {
        for (s.current = 0; s.current < static_cast<int>(s.lanes.size()); ++s.current) {
            s.onLane([&] {
                destroyWaitedFences(s);
                s.context().egl.reset();
            });
        }
        s.lanes.clear();
    }

    void swap() {
        s.onLane([&] { s.context().egl->swap(); });
        s.transcript.flush();
    }

    void warmUp() {
        s.transcript.step("warm up");
        for (int frame = 0; frame < kSwapsUntilThreaded; ++frame) swap();
    }

    // The queue is empty after a read, so asking the witness hides nothing.
    void look() {
        s.transcript.step("look");
        s.onLane([&] {
            readSurface(s);
            s.witness.probe();
        });
        s.transcript.expect("the driver has reported no error", s.witness.errors() == 0);
        if (s.has("debug")) expectNoLateMessages(s);
    }

    // The masks are set because drivers differ in how they report their initial ones, except where
    // the questions are about those.
    void replaceContext() {
        s.transcript.step("make a new context");
        EGLContext share = EGL_NO_CONTEXT;
        for (int other = 0; other < s.contextsInUse(); ++other) {
            if (other != s.current && s.contexts[other].egl)
                share = s.contexts[other].egl->context();
        }
        s.onLane([&] {
            s.context() = {};
            s.context().egl = std::make_unique<HeadlessContext>(3, share, kSurfaceSize);
            s.witness.watchCurrentContext();
            if (!s.has("getters")) setStencilState(s, GL_FRONT_AND_BACK);
            clearSurface(s);
        });
    }

    void switchContext() {
        if (!s.lanes.empty()) return handOver();
        s.transcript.step("switch to the other context");
        s.random.oneIn(2) ? CALL(glFinish) : waitForCompletion(s);
        s.current = 1 - s.current;
        const bool replace = !s.context().egl || s.random.oneIn(16);
        replace ? replaceContext() : s.context().egl->makeCurrent();
    }

    // To another context, which is current on a thread of its own. The thread that stops keeps
    // its context current, and its engine may still be at work on it. Each context is made once:
    // when one of three contexts, each current on a thread of its own, is destroyed, Mesa 22.3
    // reads memory in eglDestroyContext that it freed in an earlier draw, and can crash.
    void handOver() {
        s.transcript.step("hand over to another thread");
        const int previous = s.current;
        Handover handover;
        s.onLane([&] { handover = leaveInOrder(s); });
        if (s.has("context_deaths") && sharesWithAnother() && s.random.oneIn(3) &&
            !othersHoldDeletedTextures()) {
            destroyWhileCurrent();
        }
        s.current = (previous + 1 + s.random.below(kContexts - 1)) % kContexts;
        if (!s.context().egl) {
            replaceContext();
            warmUp();
        }
        s.transcript.step("wait for the thread before");
        s.onLane([&] {
            takeOver(s, previous, handover);
            lookAtBoundTextures(s);
            destroyWaitedFences(s);
        });
    }

    // The share group and its objects outlive the current context.
    bool sharesWithAnother() const {
        for (int other = 0; other < s.contextsInUse(); ++other) {
            if (other != s.current && s.contexts[other].egl) return true;
        }
        return false;
    }

    // Mesa 22.3 writes into freed memory when the last binding of a deleted texture goes, if a
    // context that drew with it has been destroyed since the deletion. So no context dies while
    // another still has a deleted texture bound, or a deleted image of either kind attached.
    bool othersHoldDeletedTextures() const {
        const auto deleted = [](const Binding<Image>& binding) {
            return binding.object && binding.object->deleted;
        };
        for (int other = 0; other < s.contextsInUse(); ++other) {
            const Context& context = s.contexts[other];
            if (other == s.current || !context.egl) continue;
            for (const auto& unit : context.textures) {
                for (const auto& [target, bound] : unit) {
                    if (deleted(bound)) return true;
                }
            }
            for (const Ref<Framebuffer>& framebuffer : context.framebuffers) {
                if (deleted(framebuffer->color)) return true;
            }
        }
        return false;
    }

    // While its thread's engine may still be at work on it, and on the fence that the next
    // context waits for. A context made later takes its place.
    void destroyWhileCurrent() {
        s.transcript.step("destroy the context while it is current");
        s.onLane([&] {
            s.context().egl->destroyWhileCurrent();
            const std::unique_ptr<HeadlessContext> surface = std::move(s.context().egl);
            s.context() = {};
        });
    }

    void playFrame(const std::vector<Step>& steps) {
        for (int left = s.random.below(s.random.among({8, 40, 40, 150})); left > 0; --left) {
            const Step& step = s.random.among(steps);
            s.transcript.step(step.name);
            s.onLane([&] { step.run(s); });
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
        s.onLane([&] {
            for (int left = kBurst; left > 0; --left) {
                s.random.oneIn(2) ? askState(s) : askViewport(s);
            }
        });
    }

    void visitAnotherThread() {
        if (!s.lanes.empty()) return replaceThread();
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

    // The context moves to a new thread, which has to warm up.
    void replaceThread() {
        s.transcript.step("move to another thread");
        s.onLane(
            [&] { s.random.oneIn(2) ? HeadlessContext::release() : void(CALL(eglReleaseThread)); });
        s.lanes[s.current]->replaceThread();
        s.onLane([&] { s.context().egl->makeCurrent(); });
        warmUp();
    }

    Stream& s;
    // Each step as often as its weight says.
    std::vector<Step> all_;
    std::vector<Step> commands_;
};

}  // namespace
}  // namespace soundness

int main(int argc, char** argv) {
    // A name that nothing tests would let a run pass for one that had tested it.
    const std::set<std::string, std::less<>> known = {
        "async_debug",    "bursts",    "context_deaths", "debug",   "egl_debug",
        "egl_errors",     "egl_waits", "errors",         "finish",  "getters",
        "prompt_deletes", "rejected",  "threads",        "uniforms"};
    bool forked = false;
    std::set<std::string> features;
    for (int index = 3; index < argc; ++index) {
        const std::string_view option = argv[index];
        if (option == "--forked") {
            forked = true;
        } else if (option.starts_with("--with=")) {
            for (const auto part : std::views::split(option.substr(7), ',')) {
                const std::string name(part.begin(), part.end());
                if (!known.contains(name)) {
                    std::fprintf(stderr, "gl_stream: no feature \"%s\"\n", name.c_str());
                    argc = 0;
                }
                features.insert(name);
            }
        } else {
            argc = 0;
        }
    }
    if (argc < 3) {
        std::fputs(
            "usage: gl_stream SEED CALLS [--forked] [--with=FEATURE,...]\n"
            "features: threads (a thread for each of three contexts, ordered by fences),\n"
            "finish (by glFinish too), egl_waits (EGL server waits between them), prompt_deletes\n"
            "(a fence deleted by its maker once another thread's wait has returned), debug\n"
            "(synchronous debug callbacks and the log), async_debug (with debug, callbacks and\n"
            "the log of asynchronous output too), rejected (questions after calls that the\n"
            "driver rejects), errors (glGetError after rejected calls), egl_errors (eglGetError\n"
            "after rejected EGL calls), egl_debug (EGL debug callbacks of rejected EGL calls),\n"
            "bursts (frames of large uploads, then a check that the heap falls back),\n"
            "context_deaths (with threads: a context destroyed while current, its work queued),\n"
            "uniforms (uniforms asked in every way, also after failed links, and set by commands\n"
            "of their own type or another, each between two glGetError), getters (mirrored state\n"
            "changed, also by rejected binds and switches, and every getter asked for it)\n",
            stderr);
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

    soundness::Stream s(seed, features);
    soundness::Director(s).run(std::strtoull(argv[2], nullptr, 0));
    std::printf("# calls %llu\n# colors %zu\n",
                static_cast<unsigned long long>(s.transcript.calls()), s.colors_seen.size());
    for (const std::string& thread : s.witness.threads())
        std::printf("# thread %s\n", thread.c_str());
}
