// Calls that the driver rejects. With `debug` their messages are followed: synchronous debug
// output with a callback whose user data lives for one faulting call, and the log; with
// `async_debug` also asynchronous output, to such a callback and to the log, with debug groups and
// filters. With `rejected`, the questions after them show that the call changed nothing; with
// `errors`, glGetError answers after each; with `egl_errors`, eglGetError after rejected EGL calls;
// with `egl_debug`, an EGL debug callback hears of rejected EGL calls. The driver's errors go to
// the witness at all other times.

#include <unistd.h>

#include <utility>

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

constexpr GLuint kNeverMade = 0x7FFFFF00;
constexpr GLsizei kMostLogged = 8;

struct Message {
    GLenum source;
    GLenum type;
    GLuint id;
    GLenum severity;
    std::string text;
    bool on_calling_thread;
};

// The user data of one callback. It is freed as soon as the faulting call returns, so the callback
// looks it up among the live ones before it touches it.
struct Listener {
    pid_t thread = gettid();
    std::vector<Message> heard;
};

std::mutex listeners_mutex;
std::set<const void*> live_listeners;
int late_messages = 0;

void GL_APIENTRY listen(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                        const GLchar* message, const void* user) {
    const std::lock_guard lock(listeners_mutex);
    if (!live_listeners.contains(user)) {
        ++late_messages;
        return;
    }
    auto& listener = *static_cast<Listener*>(const_cast<void*>(user));
    const std::string text = length < 0 ? std::string(message) : std::string(message, length);
    listener.heard.push_back({source, type, id, severity, text, gettid() == listener.thread});
}

// Synchronous output for the life of a step that follows messages, so that GL promises each before
// its call returns. The witness watches asynchronous output, which an engine may relay from its own
// thread, so the step ends with it off again.
class Synchronous {
public:
    explicit Synchronous(bool on) : on_(on) {
        if (on_) glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    }
    ~Synchronous() {
        if (on_) glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    }
    Synchronous(const Synchronous&) = delete;
    Synchronous& operator=(const Synchronous&) = delete;

private:
    bool on_;
};

void tell(Stream& s, const Message& message) {
    s.transcript.answer("source", message.source);
    s.transcript.answer("type", message.type);
    s.transcript.answer("id", message.id);
    s.transcript.answer("severity", message.severity);
    s.transcript.answer("text", std::span(reinterpret_cast<const uint8_t*>(message.text.data()),
                                          message.text.size()));
}

void rejectAlone(Stream& s) {
    switch (s.random.below(4)) {
        case 0:
            return CALL(glEnable, 0xDEAD);
        case 1:  // an engine both records it and checks it at once
            return CALL(glBindBuffer, 0xDEAD, 0);
        case 2:
            return CALL(glBlendFunc, 0xDEAD, 0xBEEF);
        default:  // the first error is the one that glGetError answers
            CALL(glBlendFunc, 0xDEAD, 0xBEEF);
            return CALL(glBindVertexArray, kNeverMade);
    }
}

void rejectThenAsk(Stream& s) {
    GLint value = 77;
    switch (s.random.below(4)) {
        case 0:
            CALL(glBlendFunc, 0xDEAD, 0xBEEF);
            CALL(glGetIntegerv, GL_BLEND_SRC_RGB, &value);
            return s.transcript.answer("source factor", value);
        case 1:
            CALL(glEnable, GL_TEXTURE_2D);  // not in GLES 3
            return s.transcript.expect("disabled", !CALL(glIsEnabled, GL_TEXTURE_2D));
        case 2:
            CALL(glStencilFunc, 0xDEAD, 0, 0xFF);
            CALL(glGetIntegerv, GL_STENCIL_FUNC, &value);
            return s.transcript.answer("stencil function", value);
        default: {
            CALL(glUseProgram, kNeverMade);
            CALL(glGetIntegerv, GL_CURRENT_PROGRAM, &value);
            const Ref<Program>& program = s.context().program.object;
            return s.transcript.expect("program",
                                       static_cast<GLuint>(value) == (program ? program->name : 0));
        }
    }
}

void makeRejectedCall(Stream& s) {
    const bool ask = s.has("rejected") && (!s.has("debug") || s.random.oneIn(2));
    ask ? rejectThenAsk(s) : rejectAlone(s);
}

// Calls whose messages reach a callback or the log: rejected ones, the application's own messages,
// debug groups and filters, which an engine may make in two contexts.
void fillTheLog(Stream& s) {
    int groups = 0;
    for (int left = 1 + static_cast<int>(s.random.below(6)); left > 0; --left) {
        switch (s.random.below(5)) {
            case 0:
                CALL(glDebugMessageInsert, GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER,
                     s.random.below(100), GL_DEBUG_SEVERITY_NOTIFICATION, -1, "marker");
                break;
            case 1:
                if (groups < 3) {
                    CALL(glPushDebugGroup, GL_DEBUG_SOURCE_APPLICATION, s.random.below(100), -1,
                         "group");
                    ++groups;
                }
                break;
            case 2:
                if (groups > 0) {
                    CALL(glPopDebugGroup);
                    --groups;
                }
                break;
            case 3:  // within a group, until its end
                CALL(glDebugMessageControl, GL_DEBUG_SOURCE_API, GL_DONT_CARE, GL_DONT_CARE, 0,
                     nullptr, s.random.oneIn(2));
                break;
            default:
                makeRejectedCall(s);
        }
    }
    for (; groups > 0; --groups) CALL(glPopDebugGroup);
    CALL(glDebugMessageControl, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

void callBack(Stream& s) {
    const bool asynchronous = s.has("async_debug") && s.random.oneIn(2);
    hearRefusals(s, asynchronous, [&] { asynchronous ? fillTheLog(s) : makeRejectedCall(s); });
}

// Without a callback, the messages wait in the log, which holds so many and drops the rest. Some
// may be left for a later look.
void askTheLog(Stream& s) {
    const bool asynchronous = s.has("async_debug") && s.random.oneIn(2);
    const Synchronous synchronous(!asynchronous);
    CALL(glDebugMessageCallback, nullptr, nullptr);
    asynchronous ? fillTheLog(s) : makeRejectedCall(s);
    GLint logged = -1;
    CALL(glGetIntegerv, GL_DEBUG_LOGGED_MESSAGES, &logged);
    s.transcript.answer("logged", logged);
    CALL(glGetIntegerv, GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH, &logged);
    s.transcript.answer("next length", logged);
    std::array<GLenum, kMostLogged> sources{}, types{}, severities{};
    std::array<GLuint, kMostLogged> ids{};
    std::array<GLsizei, kMostLogged> lengths{};
    std::vector<GLchar> texts(4096);
    const GLuint asked = asynchronous ? 1 + s.random.below(kMostLogged) : kMostLogged;
    const GLuint count =
        CALL(glGetDebugMessageLog, asked, texts.size(), sources.data(), types.data(), ids.data(),
             severities.data(), lengths.data(), texts.data());
    s.transcript.answer("messages", count);
    const GLchar* text = texts.data();
    for (GLuint index = 0; index < count && index < kMostLogged; ++index) {
        tell(s, {sources[index], types[index], ids[index], severities[index],
                 std::string(text, std::max(lengths[index] - 1, 0)), true});
        text += lengths[index];
    }
    s.witness.watchCurrentContext();
    clearErrors(s);
}

// EGL reports its errors only through eglGetError, whose answer follows the last call made.
void rejectEglCall(Stream& s) {
    const EGLDisplay display = headlessDisplay();
    EGLint value = 77;
    switch (s.random.below(4)) {
        case 0:
            s.transcript.answer("queried", CALL(eglQueryContext, display,
                                                CALL(eglGetCurrentContext), 0xDEAD, &value));
            break;
        case 1:
            s.transcript.answer("queried",
                                CALL(eglQuerySurface, display, CALL(eglGetCurrentSurface, EGL_DRAW),
                                     0xDEAD, &value));
            break;
        case 2:
            s.transcript.expect("no surface", CALL(eglGetCurrentSurface, 0xDEAD) == EGL_NO_SURFACE);
            break;
        default: {
            EGLConfig config = nullptr;
            CALL(eglGetConfigs, display, &config, 1, &value);
            const EGLSurface surface =
                CALL(eglCreatePbufferSurface, display, config,
                     ClientMemory(std::vector<EGLint>{EGL_WIDTH, -1, EGL_NONE}));
            s.transcript.expect("no surface", surface == EGL_NO_SURFACE);
            s.transcript.answer("error", CALL(eglGetError));
            s.transcript.expect("queried", CALL(eglQueryContext, display,
                                                CALL(eglGetCurrentContext), EGL_CONFIG_ID, &value));
        }
    }
    s.transcript.answer("error", CALL(eglGetError));
}

// The program's EGL debug output, for the life of one step. The program holds a recursive lock
// around each call, as a log lock often is, and its callback takes it: a callback on another thread
// than the caller's cannot, and one that waited for it would never return.
struct EglMessage {
    EGLenum error;
    std::string command;
    EGLint type;
    EGLLabelKHR thread_label;
    EGLLabelKHR object_label;
    bool on_caller;
};

std::recursive_mutex egl_caller_lock;
std::mutex egl_heard_mutex;
std::vector<EglMessage> egl_heard;
// What each thread is labelled with: its own address.
constinit thread_local bool egl_thread_labelled = false;
constinit thread_local char egl_thread_marker = 0;

void EGLAPIENTRY hearEgl(EGLenum error, const char* command, EGLint type, EGLLabelKHR thread_label,
                         EGLLabelKHR object_label, const char* /*message*/) {
    const bool on_caller = egl_caller_lock.try_lock();
    if (on_caller) egl_caller_lock.unlock();
    const std::lock_guard lock(egl_heard_mutex);
    egl_heard.push_back(
        {error, command ? command : "", type, thread_label, object_label, on_caller});
}

// Labels in the transcript are small numbers, the same in every run.
EGLLabelKHR labelOf(uintptr_t number) {
    return reinterpret_cast<EGLLabelKHR>(number);
}

void makeRejectedEglCall(Stream& s, EGLDisplay display, EGLContext context, EGLSurface surface) {
    EGLint value = 77;
    switch (s.random.below(4)) {
        case 0:
            s.transcript.answer("queried", CALL(eglQueryContext, display, context, 0xDEAD, &value));
            break;
        case 1:
            s.transcript.answer("queried", CALL(eglQuerySurface, display, surface, 0xDEAD, &value));
            break;
        case 2: {  // a refused binding leaves the one before in force
            const auto never_made = reinterpret_cast<EGLContext>(uintptr_t{0xDEAD0});
            s.transcript.answer("made current",
                                CALL(eglMakeCurrent, display, surface, surface, never_made));
            break;
        }
        default: {
            static const auto eglCreateSyncKHR = EXTENSION(eglCreateSyncKHR);
            static const auto eglGetSyncAttribKHR = EXTENSION(eglGetSyncAttribKHR);
            static const auto eglDestroySyncKHR = EXTENSION(eglDestroySyncKHR);
            static const auto label =
                reinterpret_cast<PFNEGLLABELOBJECTKHRPROC>(eglGetProcAddress("eglLabelObjectKHR"));
            const EGLSyncKHR sync = CALL(eglCreateSyncKHR, display, EGL_SYNC_FENCE_KHR, nullptr);
            s.transcript.answer("labelled", label(display, EGL_OBJECT_SYNC_KHR, sync,
                                                  labelOf(s.random.below(0x10) + 0x20)));
            EGLint status = 0;
            s.transcript.answer("queried",
                                CALL(eglGetSyncAttribKHR, display, sync, 0xDEAD, &status));
            s.transcript.answer("destroyed", CALL(eglDestroySyncKHR, display, sync));
        }
    }
}

// Each refusal is heard of once, on the calling thread with its label and with the label of the
// object that the call names, before the call returns.
void hearEglRefusal(Stream& s) {
    // Not among the layer's entry points, and so handed out by whatever answers the name.
    static const auto control = reinterpret_cast<PFNEGLDEBUGMESSAGECONTROLKHRPROC>(
        eglGetProcAddress("eglDebugMessageControlKHR"));
    static const auto query =
        reinterpret_cast<PFNEGLQUERYDEBUGKHRPROC>(eglGetProcAddress("eglQueryDebugKHR"));
    static const auto label =
        reinterpret_cast<PFNEGLLABELOBJECTKHRPROC>(eglGetProcAddress("eglLabelObjectKHR"));
    const bool offered = control && query && label;
    s.transcript.expect("EGL_KHR_debug", offered);
    if (!offered) return;
    s.onLane([&] {
        const EGLDisplay display = headlessDisplay();
        const EGLContext context = CALL(eglGetCurrentContext);
        const EGLSurface surface = CALL(eglGetCurrentSurface, EGL_DRAW);
        if (!std::exchange(egl_thread_labelled, true)) {
            s.transcript.answer("labelled",
                                label(display, EGL_OBJECT_THREAD_KHR, nullptr, &egl_thread_marker));
        }
        const auto number = static_cast<uintptr_t>(s.current) + 1;
        label(display, EGL_OBJECT_CONTEXT_KHR, context, labelOf(number));
        label(display, EGL_OBJECT_SURFACE_KHR, surface, labelOf(number + 0x10));

        s.transcript.answer("controlled", control(hearEgl, nullptr));
        EGLAttrib callback = 0;
        s.transcript.expect("the callback is the program's",
                            query(EGL_DEBUG_CALLBACK_KHR, &callback) &&
                                callback == reinterpret_cast<EGLAttrib>(hearEgl));
        std::vector<EglMessage> heard;
        {
            const std::lock_guard hold(egl_caller_lock);
            makeRejectedEglCall(s, display, context, surface);
            const std::lock_guard lock(egl_heard_mutex);
            heard = std::exchange(egl_heard, {});
        }
        s.transcript.answer("controlled", control(nullptr, nullptr));
        s.transcript.answer("EGL messages", static_cast<int64_t>(heard.size()));
        for (const EglMessage& message : heard) {
            s.transcript.answer("error", message.error);
            s.transcript.answer("command",
                                std::span(reinterpret_cast<const uint8_t*>(message.command.data()),
                                          message.command.size()));
            s.transcript.answer("message type", message.type);
            s.transcript.answer(
                "object label",
                static_cast<int64_t>(reinterpret_cast<uintptr_t>(message.object_label)));
            s.transcript.expect("on the calling thread", message.on_caller);
            s.transcript.expect("with its label", message.thread_label == &egl_thread_marker);
        }
        s.transcript.answer("error", CALL(eglGetError));
    });
}

}  // namespace

// Without `debug` the messages are only kept from the witness. With it, all of them reach the
// callback, on the calling thread, before the call returns, once each: also those of asynchronous
// output with `async_debug`, where the driver delivers them so too, and from calls that an engine
// may make in two contexts.
void hearRefusals(Stream& s, bool asynchronous, const std::function<void()>& refuse) {
    const Synchronous synchronous(s.has("debug") && !asynchronous);
    auto* listener = new Listener;
    {
        const std::lock_guard lock(listeners_mutex);
        live_listeners.insert(listener);
    }
    CALL(glDebugMessageCallback, listen, listener);
    refuse();
    {
        const std::lock_guard lock(listeners_mutex);
        live_listeners.erase(listener);
    }
    if (s.has("debug")) {
        s.transcript.answer("messages", static_cast<int64_t>(listener->heard.size()));
        for (const Message& message : listener->heard) {
            tell(s, message);
            s.transcript.expect("on the calling thread", message.on_calling_thread);
        }
    }
    delete listener;
    s.witness.watchCurrentContext();
    clearErrors(s);
    if (s.has("debug")) expectNoLateMessages(s);
}

// The first error answers the transcript when `errors` is chosen. Otherwise the errors are only
// cleared, since `glt` answers glGetError without asking the driver.
void clearErrors(Stream& s) {
    if (s.has("errors")) s.transcript.answer("error", CALL(glGetError));
    for (int left = 8; left > 0 && glGetError() != GL_NO_ERROR; --left) {
    }
}

void expectNoLateMessages(Stream& s) {
    const std::lock_guard lock(listeners_mutex);
    s.transcript.expect("no message came after its call returned", late_messages == 0);
}

std::vector<Step> debugSteps(const Stream& s) {
    std::vector<Step> steps;
    if (s.has("debug") || s.has("rejected") || s.has("errors")) {
        steps.push_back({"make a rejected call", callBack, 6});
    }
    if (s.has("debug")) steps.push_back({"ask the debug log", askTheLog, 2});
    if (s.has("egl_errors")) steps.push_back({"make a rejected EGL call", rejectEglCall, 3});
    if (s.has("egl_debug")) {
        steps.push_back({"hear of a rejected EGL call", hearEglRefusal, 3});
    }
    return steps;
}

}  // namespace soundness
