#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The process's one configuration store, loaded at its first use. Any thread may call these, and
// TAVI_get_setting() of core/host_services.h.

// Every value of a key, in order.
std::vector<std::string> TAVI_get_settings(std::string_view section, std::string_view key);

// Refreshes the per-process sections, unless that has been done in this process.
void TAVI_reload_settings();

std::mutex& settingsLock();

// Frees the store's content, at unload.
void releaseSettings();
