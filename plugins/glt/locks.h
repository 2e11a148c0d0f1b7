#pragma once

#include <mutex>

// The plugin's process-wide locks. None is taken while another of them is held, but for a fork.
namespace TAVI::glt {

constinit inline std::mutex threads_mutex;  // the list of thread records, and their worker pointers
constinit inline std::mutex contexts_mutex;  // the registry of context records
constinit inline std::mutex syncs_mutex;     // the registry of sync proxies

}  // namespace TAVI::glt
