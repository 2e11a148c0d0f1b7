#pragma once

#include "plugins/glt/thread_record.h"

// The lives of the thread records and their workers, through thread exit, fork, exit() and unload,
// in the order that platform/engine_exit.h gives.
namespace TAVI::glt {

// For the plugin's init and deinit. An unload ends every worker and frees every record.
void startTrackingThreads();
void stopTrackingThreads(bool unloading);

// After each context that the driver has made for the plugin: the driver may have filed exit
// handlers, which must find every worker ended. For any thread.
void afterDriverMadeContext();

// Whether exit() is running. Other threads may then call in at any time, so nothing is freed.
bool processIsExiting();

// The rest is for the thread that the record belongs to.

GLTTLS& createThreadRecord();

// Gives the record a worker unless it has one, or cannot have one.
void startWorker(GLTTLS& tls);

// For threaded mode: sees to it that queued work has run before exit() takes the driver down.
void drainBeforeExit(GLTTLS& tls);

// Runs what is queued and ends the worker. The thread has its context back, and is direct for good.
void retireThread(GLTTLS& tls);

}  // namespace TAVI::glt
