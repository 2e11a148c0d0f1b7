// Runs through the launcher, on Mesa.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <thread>

#include "platform/thread_words.h"
#include "tables/api.h"
#include "tests/desktop/zygote.h"

namespace TAVI::test {
namespace {

constexpr char kLoader[] = "libEGL.so.1";
constexpr char kLayer[] = "libGLES_tavi.so";
constexpr char kDriver[] = "libGLdispatch.so.0";

std::string libraryOf(const void* address) {
    Dl_info info = {};
    return dladdr(address, &info) ? std::filesystem::path(info.dli_fname).filename() : "none";
}

// The library to which the calling thread's dispatch table sends glClear.
std::string receiverOfGlCalls() {
    const auto* table = static_cast<void**>(platform::threadWord(platform::ThreadWord::dispatch));
    return table ? libraryOf(table[api::glClear::index]) : "none";
}

template <class Entry>
typename Entry::Function* lookUp() {
    return Entry::cast(addressOf(eglGetProcAddress(Entry::name)));
}

bool canDraw(const HeadlessContext& context) {
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return context.readPixels().front() == 0xFFFF00FF;
}

TEST(Loader, SendsGlCallsToTheLayerOnlyWhileAContextIsCurrent) {
    const HeadlessContext context(3);
    EXPECT_EQ(receiverOfGlCalls(), kLayer);
    std::thread([] { EXPECT_EQ(glCreateProgram(), 0u); }).join();

    EXPECT_FALSE(eglMakeCurrent(headlessDisplay(), context.surface(), context.surface(), nullptr));
    EXPECT_TRUE(canDraw(context)) << "a failed release changes nothing";

    HeadlessContext::release();
    EXPECT_EQ(receiverOfGlCalls(), kLoader);
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);

    // Programs that look these two up must get the loader's.
    ASSERT_TRUE(lookUp<api::eglMakeCurrent>()(headlessDisplay(), context.surface(),
                                              context.surface(), context.context()));
    EXPECT_EQ(receiverOfGlCalls(), kLayer);
    ASSERT_TRUE(lookUp<api::eglReleaseThread>()());
    EXPECT_EQ(receiverOfGlCalls(), kLoader);
}

TEST(Loader, AnswersListedGlNamesItselfAndAsksTheLayerForTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"glActiveShaderProgram", kLoader}, {"glCropRenderbufferQVX", kLoader},
        {"eglGetProcAddress", kLoader},     {"eglCreateImageKHR", kLayer},
        {"eglIsPluginLoadedTAVI", kLayer},  {"glBegin", kDriver},
        {"eglNoSuchFunction", "none"},      {nullptr, "none"},
    };
    for (const auto& [name, library] : cases) {
        EXPECT_EQ(libraryOf(addressOf(eglGetProcAddress(name))), library) << (name ? name : "null");
    }

    const HeadlessContext context(1);
    EXPECT_STREQ(reinterpret_cast<const char*>(lookUp<api::glGetString>()(GL_VERSION)),
                 reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

TEST(Loader, LetsAnExitingThreadDrawAndCleanUp) {
    // Made after the layer's key, so its destructor runs after the layer's.
    headlessDisplay();
    pthread_key_t key;
    pthread_key_create(&key, [](void* value) {
        const std::unique_ptr<HeadlessContext> context(static_cast<HeadlessContext*>(value));
        EXPECT_EQ(receiverOfGlCalls(), kDriver);
        EXPECT_TRUE(canDraw(*context));

        const HeadlessContext another(1);
        EXPECT_TRUE(canDraw(another));
    });
    std::thread([key] { pthread_setspecific(key, new HeadlessContext(3)); }).join();
    pthread_key_delete(key);
}

// Needs a process of its own.
TEST(PassThrough, LeavesTheLayerAtTheFirstProgram) {
    continueInForkedProcess(TAVI_PASSTHROUGH_PROCESS);
    const HeadlessContext context(3);
    EXPECT_EQ(receiverOfGlCalls(), kLayer);
    EXPECT_NE(glCreateProgram(), 0u);
    EXPECT_EQ(receiverOfGlCalls(), kDriver);

    HeadlessContext::release();
    context.makeCurrent();
    EXPECT_EQ(receiverOfGlCalls(), kDriver);
    EXPECT_TRUE(canDraw(context));
}

}  // namespace
}  // namespace TAVI::test
