#include "platform/engine_exit.h"

#include <pthread.h>

#include <utility>

#include "platform/at_exit.h"

namespace TAVI::platform {

namespace {

// Set while the calling thread forgets a filing, which the C runtime forgets by running it.
constinit thread_local bool forgetting = false;

}  // namespace

// The C runtime forgets the handlers of one owner by running them: this object stands for the
// owner of its own filing. An exit() that runs meanwhile on another thread runs the rest handler.
void RestAtExit::forget() {
    forgetting = true;
    __cxa_finalize(this);
    forgetting = false;
}

RestAtExit::~RestAtExit() {
    forget();
}

void RestAtExit::fileAgain() {
    forget();
    __cxa_atexit(run, this, this);
}

void RestAtExit::run(void* self) {
    if (!forgetting) static_cast<RestAtExit*>(self)->rest_();
}

void FirstOfKind::fileRestAtExit(void (*rest)()) {
    if (!std::exchange(seen_, true)) atExit(rest);
}

void ForkWatch::file(void (*prepare)(), void (*parent)(), void (*child)()) {
    if (!std::exchange(filed_, true)) pthread_atfork(prepare, parent, child);
}

}  // namespace TAVI::platform
