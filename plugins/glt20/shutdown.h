#pragma once

namespace GLT20::Sorrelby {

class Backend;
class Dispatcher;

// Keeps track of what all threads own, for the three ways to end: a thread's exit, exit() and
// dlclose(). For any thread.
//
// At exit() every back end is brought to rest before the driver's own exit handlers run, and
// nothing is freed: other threads and later handlers may go on calling.
namespace Shutdown {

void Add(Dispatcher* aDispatcher);
void Remove(Dispatcher* aDispatcher);
void Add(Backend* aBackend);
void Remove(Backend* aBackend);

// After each context that the driver has made for the engine: the driver may have filed exit
// handlers, which must find every back end at rest.
void AfterDriverMadeContext();

// Replays what the calling thread has queued, if it has a back end.
void DrainOwnBackend();

// For a back-end thread, after each buffer that it replays once the process exits: wakes the exit
// that waits for it.
void NoteReplayAtExit();

// For a thread that exits with a context current. Its back end releases the application's context;
// the second one must be released too, or no other thread could use the pair.
void ReleaseSecondContextAtThreadExit();

// Files the handlers of fork(), once for each load of the library. The thread that forks has the
// application's context back for the child, where it is the only thread; the parent's back end
// takes it again. The process-wide locks are held across the fork, so that the child finds them
// free.
void WatchForks();

// At unload, when no thread is calling.
void DestroyAllDispatchers();

}  // namespace Shutdown
}  // namespace GLT20::Sorrelby
