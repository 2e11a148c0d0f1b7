// Every entry point, with one hostile number in all of its arguments and handles.

#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/soundness/hostile/scene.h"
#include "tests/support/entry_points.h"

namespace soundness {
namespace {

using test::Bits;
using test::EntryPoint;

constexpr int64_t kNumbers[] = {-1, INT_MIN, 0, 0xDEAD, 0x1000'0001, INT_MAX};

bool isCallback(std::string_view declared) {
    return declared.starts_with("GLDEBUGPROC") || declared.find("BlobFunc") != declared.npos;
}

// A parameter of a pointer type that is declared with no star is a handle.
Bits argumentFor(const EntryPoint& entry, size_t position, int64_t number) {
    const std::string_view declared = entry.declaredParam(position);
    if (declared.ends_with("attrib_list") || isCallback(declared)) return 0;
    return declared.find('*') != declared.npos ? test::toBits(zone()) : number;
}

void call(const EntryPoint& entry, int64_t number, const std::function<void(Bits*)>& adjust = {}) {
    void* function = TAVI::addressOf(eglGetProcAddress(entry.name));
    if (!function) return;
    std::vector<Bits> args;
    for (size_t position = 0; position < entry.signature.params.size(); ++position) {
        args.push_back(argumentFor(entry, position, number));
    }
    if (adjust) adjust(args.data());
    std::printf("%s: %#llx\n", entry.name, static_cast<unsigned long long>(number));
    std::fflush(stdout);
    entry.signature.invoke(function, args.data());
}

// Given a large count, the driver itself reads or writes that far. Given 0, it can search
// all names for a free one.
bool trustsItsCount(std::string_view name) {
    return name.starts_with("glGen") || name.starts_with("glDelete") ||
           name == "glCreateMemoryObjectsEXT" || name == "glShaderBinary";
}

void callAllOfGl(bool has_context) {
    for (const EntryPoint& entry : test::entryPoints()) {
        // Mesa's software driver has the performance counters' functions, and crashes in them.
        if (entry.list != TAVI::List::gl || std::strstr(entry.name, "Perf")) continue;
        for (const int64_t number : kNumbers) {
            if (!has_context || number < 0 || !trustsItsCount(entry.name)) call(entry, number);
        }
    }
}

void callAllOfEgl(EGLDisplay display) {
    for (const EntryPoint& entry : test::entryPoints()) {
        if (entry.list != TAVI::List::egl) continue;
        const bool takes_display = entry.declared_params.starts_with("EGLDisplay");
        if (entry.name == std::string_view("eglTerminate") && display) continue;
        for (const int64_t number : kNumbers) {
            call(entry, number, [&](Bits* args) {
                if (display && takes_display) args[0] = test::toBits(display);
            });
        }
    }
}

using EveryCall = Hostile;

TEST_F(EveryCall, OfGlInAGles3Context) {
    start(3);
    const Scene scene(program_);
    callAllOfGl(true);
}

TEST_F(EveryCall, OfGlInAGles1Context) {
    start(1);
    callAllOfGl(true);
}

TEST_F(EveryCall, WithoutAContext) {
    const auto call_all = [] {
        callAllOfGl(false);
        callAllOfEgl(EGL_NO_DISPLAY);
        callAllOfEgl(headlessDisplay());
    };
    headlessDisplay();
    std::thread(call_all).join();
    start();
    stop();
    call_all();
}

TEST_F(EveryCall, OfEglWithAContext) {
    start();
    callAllOfEgl(EGL_NO_DISPLAY);
    start();
    callAllOfEgl(headlessDisplay());
}

}  // namespace
}  // namespace soundness
