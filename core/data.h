#pragma once

#include <cstdint>

#include "core/data_record.h"

// The data library and what it says of this device. Any thread may ask.

// Opens the library at the first call. Null when there is no record, and after unload_tavi_data().
const TAVI::DataRecord* get_tavi_data();
void unload_tavi_data();

// The place of "ro.board.platform" in the record's table; 0 when it is not there.
uint32_t get_platform_id();

// Whether a feature is wanted on this platform. False without a record.
bool enable_yb();
bool enable_lumo();
bool enable_glt();
bool enable_semaphore();
bool enable_glt20();

// Hands out the default applications of glt (type 1) or of the command engine (2), or the third
// list (3), and answers 0. Answers 1, with nothing written, for another type or without a record.
int TAVI_get_default_app_list(uint32_t type, const char* const** list, uint64_t* count);
