#pragma once

#include "plugins/glt20/dispatcher.h"

// The child of a fork has only the thread that forked, and no back end. That thread must hold the
// application's context there itself, as it would without the engine.
namespace GLT20::Sorrelby::DispatcherImpl {

// Before the fork: the back end gives the application's context back to the calling thread, whose
// calls then go to the driver here. The thread's Dispatcher, or null when it has none or nothing
// split, or when the context could not be moved.
Dispatcher* JoinForFork();

// In the parent, after the fork: the back end takes the context again.
void SplitAfterFork(Dispatcher& aDispatcher);

// In the child.
void ForgetBackendInChild();

}  // namespace GLT20::Sorrelby::DispatcherImpl
