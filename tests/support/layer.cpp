/*
 * Puts the layer library between a test and the fake driver. The constructor furnishes a device,
 * opens the library on it and fills the inherited function pointers through the library's own
 * eglGetProcAddress, so driver, plugins, properties and variables must all be in place before the
 * open. The destructor closes the library and then checks the driver's record. The free functions
 * run a test body in a forked child, whose exit status carries the result back.
 */
#include "tests/support/layer.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/environment.h"
#include "platform/paths.h"
#include "platform/thread_words.h"
#include "tests/support/entry_points.h"

namespace test {
namespace {

using TAVI::platform::SharedLibrary;

std::string vendorLibrary(const std::string& name) {
    return std::string(TAVI::platform::kVendorLibraryDir) + "/" + name;
}

void installDriver(const Device& device, DriverLayout layout) {
    if (layout == DriverLayout::single) {
        device.install(vendorLibrary("libGLES_fake.so"), "libfake_driver.so");
    } else if (layout == DriverLayout::split) {
        device.install(vendorLibrary("libEGL_fake.so"), "libfake_driver.so");
        device.install(vendorLibrary("libGLESv1_CM_fake.so"), "libfake_gles1.so");
        device.install(vendorLibrary("libGLESv2_fake.so"), "libfake_driver.so");
    }
}

// With plugins {"glt_shim"}, no settings and program "layer_test", the global section ends in
// PluginArray=glt_shim and [layer_test] holds glt=enable. Settings that are not empty replace all
// the enable lines, and only names ending in .so are installed as libraries.
void configurePlugins(const Device& device, const Setup& setup) {
    std::string global = "[qvx_internal_only]\noverride=false\n[global]\n";
    std::string process = "[" + setup.program + "]\n" + setup.settings;
    for (const std::string& plugin : setup.plugins) {
        global += "PluginArray=" + plugin + "\n";
        if (setup.settings.empty())
            process += (plugin == "glt_shim" ? "glt" : plugin) + "=enable\n";
        if (plugin.ends_with(".so")) device.install(vendorLibrary(plugin), plugin);
    }
    device.write(TAVI::platform::kDevelopmentConfig, global + process);
}

}  // namespace

Layer::Layer(const Setup& setup) : ApiPointers(), device(setup.program) {
    fake::reset();
    TAVI::platform::threadWord(TAVI::platform::ThreadWord::dispatch) = nullptr;
    installDriver(device, setup.driver);
    device.install(vendorLibrary("libTAVI_data.so"), "libTAVI_data.so");
    // Without plugins the settings are not written either.
    if (!setup.plugins.empty()) configurePlugins(device, setup);
    for (const auto& [name, value] : setup.properties) device.setProperty(name, value);
    if (setup.borrowed_word) device.setVariable(TAVI::platform::env::kNoKeyProbe, "1");
    if (setup.before_load) setup.before_load(device);

    library_ = SharedLibrary::open(builtLibrary("libGLES_tavi.so"));
    if (!library_) {
        std::fprintf(stderr, "%s\n", SharedLibrary::lastError());
        std::abort();
    }
    const auto get_proc_address = LAYER_EXPORT(*this, eglGetProcAddress);
    // Slots are filled in the order of entryPoints(), and the sweep indexes the layer by that same
    // order.
    size_t position = 0;
    for (const EntryPoint& entry : entryPoints()) {
        (*this)[position++] = TAVI::addressOf(get_proc_address(entry.name));
    }
    if (eglGetDisplay) openDisplay();
    // Drops the calls made while opening the display, so that a test counts only its own.
    fake::clearCalls();
}

Layer::~Layer() {
    // Closing comes first, so that the check below also covers driver calls made while the library
    // unloads.
    close();
    EXPECT_THAT(fake::callsWithForeignWord(), testing::IsEmpty());
}

void Layer::openDisplay() {
    const EGLint no_attributes[] = {EGL_NONE};
    EGLint count = 0;
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    eglInitialize(display, nullptr, nullptr);
    eglChooseConfig(display, no_attributes, &config, 1, &count);
    surface = eglCreatePbufferSurface(display, config, no_attributes);
}

bool Layer::isPluginLoaded(const char* name) const {
    void* query = TAVI::addressOf(eglGetProcAddress("eglIsPluginLoadedTAVI"));
    return reinterpret_cast<EGLBoolean (*)(const char*)>(query)(name);
}

EGLContext Layer::createContext(EGLint client_version, EGLContext share) const {
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, client_version, EGL_NONE};
    return eglCreateContext(display, config, share, attributes);
}

EGLBoolean Layer::makeCurrent(EGLContext context) const {
    EGLSurface target = context != EGL_NO_CONTEXT ? surface : EGL_NO_SURFACE;
    return eglMakeCurrent(display, target, target, context);
}

// Expectations rather than assertions, since gtest's ASSERT macros need a void function. After a
// failure the context is still returned.
EGLContext Layer::useNewContext(EGLint client_version, EGLContext share) const {
    EGLContext context = createContext(client_version, share);
    EXPECT_NE(context, EGL_NO_CONTEXT);
    EXPECT_TRUE(makeCurrent(context));
    return context;
}

void inChildProcess(const std::function<void()>& body) {
    // Output still buffered at the fork would otherwise be written twice, by parent and child.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        // Unlike _exit, this runs the exit handlers that the body has filed. A failure recorded
        // before the fork counts too, as the child inherits it.
        std::exit(testing::Test::HasFailure());
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The raw wait status is 0 only for a normal exit with 0: exit(1) gives 256 on Linux, and
    // death by signal is nonzero as well.
    EXPECT_EQ(status, 0) << "the child process failed";
}

void failIfCalledDuringTheDriversExit() {
    // Exit handlers run in reverse order of filing, so this one must be filed before the driver's.
    std::atexit([] {
        const std::vector<std::string> calls = fake::callsDuringExit();
        for (const std::string& call : calls)
            std::fprintf(stderr, "during exit: %s\n", call.c_str());
        // An exit handler must not call exit() again, and _exit still replaces the status.
        if (!calls.empty()) _exit(1);
    });
    fake::fileExitHandlersWithContexts();
}

}  // namespace test
