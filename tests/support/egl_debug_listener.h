#pragma once

#include <unistd.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/layer.h"

namespace test {

// A program's EGL debug callback, set through the layer's functions. The program holds a recursive
// lock around each of its calls, as a log lock often is, and the callback takes it: on the calling
// thread that succeeds, on any other it cannot, and the message is marked so.
class EglDebugListener {
public:
    struct Heard {
        EGLenum error;
        std::string command;
        EGLLabelKHR thread_label;
        EGLLabelKHR object_label;
        bool on_caller;  // on the thread that holds the lock, which made the call

        bool operator==(const Heard&) const = default;
        friend void PrintTo(const Heard& heard, std::ostream* out) {
            *out << std::hex << "{0x" << heard.error << ", " << heard.command << ", "
                 << heard.thread_label << ", " << heard.object_label << ", "
                 << (heard.on_caller ? "on the caller" : "elsewhere") << "}";
        }
    };

    explicit EglDebugListener(const Layer& layer)
        : control(function<PFNEGLDEBUGMESSAGECONTROLKHRPROC>(layer, "eglDebugMessageControlKHR")),
          query(function<PFNEGLQUERYDEBUGKHRPROC>(layer, "eglQueryDebugKHR")),
          label(function<PFNEGLLABELOBJECTKHRPROC>(layer, "eglLabelObjectKHR")) {
        EXPECT_EQ(control(hear, nullptr), EGL_SUCCESS);
    }
    ~EglDebugListener() { control(nullptr, nullptr); }
    EglDebugListener(const EglDebugListener&) = delete;
    EglDebugListener& operator=(const EglDebugListener&) = delete;

    // Makes `call` as the program does, holding its lock, and answers what the callback heard by
    // the time the call returned.
    template <class Call>
    std::vector<Heard> hearDuring(Call call) {
        const std::lock_guard hold(lock());
        call();
        const std::lock_guard guard(mutex());
        return std::exchange(heard(), {});
    }

    static EGLAttrib callback() { return reinterpret_cast<EGLAttrib>(hear); }

    const PFNEGLDEBUGMESSAGECONTROLKHRPROC control;
    const PFNEGLQUERYDEBUGKHRPROC query;
    const PFNEGLLABELOBJECTKHRPROC label;

private:
    template <class Function>
    static Function function(const Layer& layer, const char* name) {
        auto* found = reinterpret_cast<Function>(layer.eglGetProcAddress(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    static std::recursive_mutex& lock() {
        static std::recursive_mutex instance;
        return instance;
    }
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<Heard>& heard() {
        static std::vector<Heard> instance;
        return instance;
    }

    static void EGLAPIENTRY hear(EGLenum error, const char* command, EGLint /*type*/,
                                 EGLLabelKHR thread_label, EGLLabelKHR object_label,
                                 const char* /*message*/) {
        const bool on_caller = lock().try_lock();
        if (on_caller) lock().unlock();
        const std::lock_guard guard(mutex());
        heard().push_back({error, command ? command : "", thread_label, object_label, on_caller});
    }
};

}  // namespace test
