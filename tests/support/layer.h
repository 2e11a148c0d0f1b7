#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "tests/support/api_pointers.h"
#include "tests/support/device.h"
#include "tests/support/fake_driver.h"

namespace test {

enum class DriverLayout {
    split,   // three libraries, so that a call shows which GL table it came through
    single,  // one library, from which any function can be omitted
    none,
};

struct Setup {
    // Loaded in this order and enabled for the program. Libraries are taken from the build's lib/.
    // With none, no configuration file is written.
    std::vector<std::string> plugins = {};
    // The program's section of that file, in place of the lines that enable the plugins.
    std::string settings = {};
    bool borrowed_word = false;
    std::map<std::string, std::string> properties = {};
    std::string program = "layer_test";
    DriverLayout driver = DriverLayout::split;
    // Runs last before the library is opened, and after the fake driver has been reset.
    std::function<void(Device&)> before_load = {};
};

// The built libGLES_tavi.so, opened on a device of its own above the fake driver. Its entry points
// are members, taken from its eglGetProcAddress: `layer.glClear(0)`.
class Layer : public ApiPointers {
public:
    explicit Layer(const Setup& setup = {});
    // Also fails the test if the driver ever found a value that was not its own in its thread word.
    ~Layer();

    void close() { library_.close(); }

    void* symbol(const char* name) const { return library_.symbol(name); }

    // On the calling thread.
    bool isPluginLoaded(const char* name) const;

    EGLContext createContext(EGLint client_version = 3, EGLContext share = EGL_NO_CONTEXT) const;
    // With `surface`, or with none for EGL_NO_CONTEXT.
    EGLBoolean makeCurrent(EGLContext context) const;
    // Both, failing the test if either does.
    EGLContext useNewContext(EGLint client_version = 3, EGLContext share = EGL_NO_CONTEXT) const;

    Device device;
    // Null without a driver.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;

private:
    void openDisplay();

    TAVI::platform::SharedLibrary library_;
};

// Runs `body` in a forked process, and fails the test unless that ends through exit() with status 0
// and without a failed expectation. The body may call exit() itself.
void inChildProcess(const std::function<void()>& body);

// For a child process: has the driver's contexts file exit handlers, and files one that runs after
// them all and ends the child with 1 if theirs found another thread inside the driver.
void failIfCalledDuringTheDriversExit();

}  // namespace test

// An exported function of the layer, with its declared type.
#define LAYER_EXPORT(layer, name) reinterpret_cast<decltype(&::name)>((layer).symbol(#name))
