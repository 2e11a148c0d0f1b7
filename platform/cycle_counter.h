#pragma once

#include <cstdint>
#include <string>

// On AArch64 the performance monitor's cycle counter or, where user mode has no access to it, the
// generic timer; the first use in the process decides. On x86-64 the time-stamp counter.
namespace TAVI::platform {

// Makes the counter of the calling thread's core run. It is never reset: others may be reading it.
void enableCycleCounter();

// Reads the counter once the instructions before the call have completed.
uint64_t readCycleCounter();

// What the counter counts, and how fast, in words for a log: its readings are not always cycles.
std::string describeCycleCounter();

}  // namespace TAVI::platform
