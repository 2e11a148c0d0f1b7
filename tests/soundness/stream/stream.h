#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "tests/soundness/mesa.h"
#include "tests/soundness/stream/lane.h"
#include "tests/soundness/stream/model.h"
#include "tests/soundness/stream/transcript.h"

// Makes a call through the transcript of the Stream `s`.
#define CALL(function, ...) s.transcript.call(#function, function __VA_OPT__(, ) __VA_ARGS__)

namespace soundness {

// A run of random, valid GLES 3 calls. One thread at a time works on it.
struct Stream {
    Stream(uint64_t seed, std::set<std::string> chosen)
        : random(seed), features(std::move(chosen)) {}

    // Kinds of call that are left out unless chosen, each named in the file that makes them.
    bool has(const std::string& feature) const { return features.contains(feature); }

    // With lanes, each context has a thread of its own.
    int contextsInUse() const { return lanes.empty() ? 2 : kContexts; }
    // Runs `work` where the current context is current.
    void onLane(const std::function<void()>& work) {
        lanes.empty() ? work() : lanes[current]->run(work);
    }

    Context& context() { return contexts[current]; }
    ClientMemory randomBytes(size_t size) { return {size, random}; }

    void markChanged(Object& object) { object.changed_at[current] = ++clock; }

    template <class T>
    Binding<T> binding(Ref<T> object) {
        return {std::move(object), ++clock};
    }

    // Whether there is an object, and the binding shows all of its changes.
    template <class T>
    bool isFresh(const Binding<T>& bound) const {
        if (!bound.object) return false;
        for (int other = 0; other < kContexts; ++other) {
            if (other != current && bound.made_at <= bound.object->changed_at[other]) return false;
        }
        return true;
    }

    template <class T>
    bool isBound(const Binding<T>& bound, const Ref<T>& object) const {
        return bound.object == object && (!object || isFresh(bound));
    }

    template <class T>
    Ref<T> adopt(std::vector<Ref<T>>& live, GLuint name) {
        const bool taken = std::ranges::any_of(live, [&](auto& old) { return old->name == name; });
        transcript.expect("the name is free", name != 0 && !taken);
        const Ref<T> object = live.emplace_back(std::make_shared<T>());
        object->name = name;
        object->id = ++objects_made;
        return object;
    }

    template <class T>
    void retire(std::vector<Ref<T>>& live, Ref<T> object) {
        object->deleted = true;
        std::erase(live, object);
    }

    Random random;
    const std::set<std::string> features;
    Transcript transcript;
    DriverWitness witness;

    ShareGroup shared;
    std::array<Context, kContexts> contexts;
    std::vector<std::unique_ptr<Lane>> lanes;  // none, or one for each context
    int current = 0;
    uint64_t clock = 0;
    int objects_made = 0;
    std::vector<PixelFormat> texture_formats;
    std::set<uint32_t> colors_seen;
};

// The kinds of object that are made by glGen* and ended by glDelete*.
template <class T>
Ref<T> generate(Stream& s, std::vector<Ref<T>>& live, const char* call,
                void (*function)(GLsizei, GLuint*)) {
    GLuint name = 0;
    s.transcript.call(call, function, 1, &name);
    return s.adopt(live, name);
}

template <class T>
void destroy(Stream& s, std::vector<Ref<T>>& live, const Ref<T>& object, const char* call,
             void (*function)(GLsizei, const GLuint*)) {
    // Zeros are ignored. So many of them make a list too long to travel inside a record.
    std::vector<GLuint> names(s.random.oneIn(8) ? 300 : 1);
    s.random.among(names) = object->name;
    s.transcript.call(call + (" #" + std::to_string(object->id)), function, names.size(),
                      ClientMemory(names));
    s.retire(live, object);
}

#define GENERATE(function, live) generate(s, live, #function, function)
#define DESTROY(function, live, object) destroy(s, live, object, #function, function)

// A few calls that belong together. It sets up whatever it needs and the state does not yet give.
struct Step {
    enum class Kind {
        command,
        question,  // left out of some frames, so that an engine's queue can grow
    };

    const char* name;
    void (*run)(Stream&);
    int weight;
    Kind kind = Kind::command;
};

// buffers.cpp
std::vector<Step> bufferSteps();
Binding<Buffer>& bufferBinding(Context& context, GLenum target);
void bindBuffer(Stream& s, GLenum target, const Ref<Buffer>& buffer);
// Whether a draw in the context reads the buffer through an attribute or a uniform block.
bool feedsDraws(const Context& context, const Ref<Buffer>& buffer);
// One of at least that size that is not mapped. Makes a new one when none is, deleting one that
// no draw in the current context reads where there are too many.
Ref<Buffer> someBuffer(Stream& s, size_t size);
// A multiple of `alignment` at which so many bytes fit.
size_t someOffset(Stream& s, const Buffer& buffer, size_t size, size_t alignment = 4);
bool canRead(const Stream& s, const Binding<Buffer>& bound, size_t end);
void markWritten(Stream& s, Buffer& buffer, size_t offset, size_t size);
void readAllBuffers(Stream& s);

// textures.cpp
std::vector<Step> textureSteps();
void chooseTextureFormats(Stream& s);
void bindTexture(Stream& s, int unit, GLenum target, const Ref<Image>& texture);
// For a context that takes over from another, which may have changed the textures bound here.
void lookAtBoundTextures(Stream& s);
Ref<Image> someTexture(Stream& s, GLenum target, const std::function<bool(const Image&)>& suits);
Ref<Image> someRenderableTexture(Stream& s, const Ref<Image>& other_than);

// framebuffers.cpp
std::vector<Step> framebufferSteps();
// Makes the draw framebuffer complete and answers its image, or null for the surface.
Ref<Image> prepareDrawTarget(Stream& s);
void detachFromBoundFramebuffers(Context& context, const Ref<Image>& image);
void clearSurface(Stream& s);
void readSurface(Stream& s);

// programs.cpp
std::vector<Step> programSteps();
std::vector<Step> uniformSteps(const Stream& s);
// Makes a program current, with its texture and its uniform block in place.
const Program& prepareProgram(Stream& s, const Ref<Image>& draw_target);

// vertex_arrays.cpp
std::vector<Step> vertexArraySteps();
// Makes every enabled array long enough, and each of the program's inputs of the right type.
void prepareAttributes(Stream& s, const Program& program, int vertices, int instances);

// draws.cpp
std::vector<Step> drawSteps();

// syncs.cpp
std::vector<Step> syncSteps();
void waitForCompletion(Stream& s);
// What one context leaves for the next to wait on, so that the next one sees all of its work.
struct Handover {
    GLsync fence = nullptr;
    EGLSyncKHR egl_fence = EGL_NO_SYNC_KHR;
    bool server_wait = false;
};
// On the context that stops, then on the one that starts.
Handover leaveInOrder(Stream& s);
void takeOver(Stream& s, int previous, const Handover& handover);
// Destroys the EGL fences that other contexts have waited on for the current one.
void destroyWaitedFences(Stream& s);

// debug.cpp
std::vector<Step> debugSteps(const Stream& s);
// Whether a callback has come after the call that caused it returned.
void expectNoLateMessages(Stream& s);
// Clears the errors of the calls so far, and answers the first when `errors` is chosen.
void clearErrors(Stream& s);
// Makes calls that GL may refuse with a callback of their own, whose messages are told with
// `debug`, and then clears their errors. `asynchronous` leaves debug output asynchronous.
void hearRefusals(Stream& s, bool asynchronous, const std::function<void()>& refuse);

// bursts.cpp
std::vector<Step> burstSteps(const Stream& s);

// state.cpp
std::vector<Step> stateSteps(const Stream& s);
void setStencilState(Stream& s, GLenum face);
void askState(Stream& s);
// `glt` answers some questions without regard to its queue. After this one the queue is empty.
void askViewport(Stream& s);

}  // namespace soundness
