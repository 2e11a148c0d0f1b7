#include "platform/cycle_counter.h"

#if defined(__aarch64__)

#include <pthread.h>

#include <csetjmp>
#include <csignal>

namespace TAVI::platform {
namespace {

constexpr uint64_t kCycleCounterBit = uint64_t{1} << 31;  // of PMCNTENSET_EL0
constexpr uint32_t kEnableBit = 1;                        // of PMCR_EL0

void enableMonitor() {
    asm volatile("msr pmcntenset_el0, %0" : : "r"(kCycleCounterBit));
    uint64_t control = 0;
    asm volatile("mrs %0, pmcr_el0" : "=r"(control));
    asm volatile("msr pmcr_el0, %0" : : "r"(uint64_t{static_cast<uint32_t>(control) | kEnableBit}));
}

sigjmp_buf probe_trapped;
pthread_t probing_thread;

// Another thread's illegal instruction is tried again, until the application's handler is back.
void onIllegalInstruction(int /*signal*/) {
    if (pthread_equal(pthread_self(), probing_thread)) siglongjmp(probe_trapped, 1);
}

bool survivesEnabling() {
    if (sigsetjmp(probe_trapped, 0) != 0) return false;
    enableMonitor();
    return true;
}

// Only trying tells, so the probe takes the process's handler for a few instructions. The
// kernel offers nothing plainer: no hardware capability bit names the monitor, its emulation of
// ID_AA64DFR0_EL1 reads the monitor's version as 0 whether there is one or not, and the perf event
// interface grants reading (never enabling) only for an event that the caller opened, where the
// system allows that at all. PMUSERENR_EL0, which says whether user mode may enable the counter,
// traps itself where there is no monitor, as in many virtual machines.
bool probeMonitor() {
    probing_thread = pthread_self();
    struct sigaction probe_action = {};
    struct sigaction callers_action = {};
    probe_action.sa_handler = onIllegalInstruction;
    if (sigaction(SIGILL, &probe_action, &callers_action) != 0) return false;

    sigset_t trap;
    sigset_t callers_mask;
    sigemptyset(&trap);
    sigaddset(&trap, SIGILL);
    pthread_sigmask(SIG_UNBLOCK, &trap, &callers_mask);

    const bool accessible = survivesEnabling();

    pthread_sigmask(SIG_SETMASK, &callers_mask, nullptr);
    sigaction(SIGILL, &callers_action, nullptr);
    return accessible;
}

bool hasMonitor() {
    static const bool accessible = probeMonitor();
    return accessible;
}

}  // namespace

void enableCycleCounter() {
    if (hasMonitor()) enableMonitor();
}

std::string describeCycleCounter() {
    if (hasMonitor()) return "CPU cycles (PMCCNTR_EL0), at the core's clock";
    uint64_t frequency = 0;
    asm volatile("mrs %0, cntfrq_el0" : "=r"(frequency));
    return "generic timer ticks (CNTVCT_EL0), not CPU cycles, at " + std::to_string(frequency) +
           " Hz";
}

uint64_t readCycleCounter() {
    uint64_t count = 0;
    if (hasMonitor()) {
        asm volatile("isb; mrs %0, pmccntr_el0" : "=r"(count) : : "memory");
    } else {
        asm volatile("isb; mrs %0, cntvct_el0" : "=r"(count) : : "memory");
    }
    return count;
}

}  // namespace TAVI::platform

#elif defined(__x86_64__)

namespace TAVI::platform {

// The time-stamp counter always runs.
void enableCycleCounter() {}

uint64_t readCycleCounter() {
    __builtin_ia32_lfence();
    return __builtin_ia32_rdtsc();
}

std::string describeCycleCounter() {
    return "time-stamp counter ticks (RDTSC), at a constant rate whatever the core's clock";
}

}  // namespace TAVI::platform

#else
#error "unsupported processor"
#endif
