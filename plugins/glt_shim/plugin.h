#pragma once

#include "core/plugin_descriptor.h"

// "glt_shim": a link in the GL chains that only passes the call on. It keeps no state.
namespace TAVI {

TAVI_plugin_t* get_glt_shim_sym();

}  // namespace TAVI

int glt_shim_plugin_init();
void glt_shim_plugin_deinit();
int glt_shim_process_init();
int glt_shim_thread_init();
void glt_shim_thread_deinit();

// The same function for both GL tables. Null, and a debug line, for a name that has none.
void* shim_get_address(const char* name, int table);
