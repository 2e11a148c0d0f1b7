#pragma once

#include <mutex>

// The host's process-wide locks. None is taken on the call path. The first three and the
// configuration store's nest in the order listed; objects_mutex and the context table's are leaves,
// which take no lock inside and may be taken under any of the others. A fork takes all six, leaves
// last.

extern std::mutex init_mutex;     // the once-per-process init of the plugins
extern std::mutex main_mutex;     // loading plugins, and the two init broadcasts
extern std::mutex reload_guard;   // the once-per-process refresh of the configuration
extern std::mutex objects_mutex;  // the list of per-thread objects

// Makes fork() wait for these locks, the configuration store's and the context table's, so that a
// child inherits none of them held by a thread that it does not have.
void holdLocksAcrossFork();
