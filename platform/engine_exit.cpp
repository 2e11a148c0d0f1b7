#include "platform/engine_exit.h"

#include <pthread.h>

#include <utility>

#include "platform/at_exit.h"

namespace TAVI::platform {

void FirstOfKind::fileRestAtExit(void (*rest)()) {
    if (!std::exchange(seen_, true)) atExit(rest);
}

void ForkWatch::file(void (*prepare)(), void (*parent)(), void (*child)()) {
    if (!std::exchange(filed_, true)) pthread_atfork(prepare, parent, child);
}

}  // namespace TAVI::platform
