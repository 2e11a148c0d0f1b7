#pragma once

#include <atomic>
#include <cstdint>

#include "core/tls.h"
#include "platform/visibility.h"

// How a thread gets its per-thread object, and what stands in its place afterwards.

// The offset from the thread pointer of the word that points at the thread's object.
extern "C" TAVI_HIDDEN uint64_t tls_offset;

// Set, for good, in the processes in which the layer steps aside.
extern TAVI_HIDDEN std::atomic<bool> passthrough;

// The calling thread's object, made now if it has none or a stale one. Null where calls must go
// straight to the driver: after the thread's teardown, on a plugin's own thread (or while the
// borrowed word holds the driver's value), and inside a driver function that has been lent the
// borrowed word.
TLS* getTLS_init();

// Drops the driver's value of the borrowed word, once the driver has released the thread.
void forgetDriverWord();

// Keeps the GL entry points of a thread that is torn down working after it has made a context of
// that GL table current.
void followContextAfterTeardown(int gl_table);

// Start-up, in this order, on the loading thread.

void createThreadExitKey();
// Chooses the thread word and makes the loading thread's first object, which has no chains.
void TLS_force_allocate();
// Marks the thread's object stale, so that its next EGL call makes one with the plugins in it.
void TLS_keep_uninit();

// Shutdown, once the plugins are de-initialised.

// At exit(): sends the calling thread's later calls straight to the driver.
void retireExitingThread();
// At unload: deletes the key and frees the object of every thread.
void releaseAllThreads();
