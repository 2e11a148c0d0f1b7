#include "core/locks.h"

#include <pthread.h>

#include <array>

#include "chain/context_table.h"
#include "core/settings.h"

constinit std::mutex init_mutex;
constinit std::mutex main_mutex;
constinit std::mutex reload_guard;
constinit std::mutex objects_mutex;

namespace {

std::array<std::mutex*, 6> allLocks() {
    return {&init_mutex,     &main_mutex,    &reload_guard,
            &settingsLock(), &objects_mutex, &context_mutex};
}

void lockAll() {
    for (std::mutex* mutex : allLocks()) mutex->lock();
}

void unlockAll() {
    for (std::mutex* mutex : allLocks()) mutex->unlock();
}

}  // namespace

void holdLocksAcrossFork() {
    pthread_atfork(lockAll, unlockAll, unlockAll);
}
