#pragma once

#include "core/hook_table.h"
#include "core/tls.h"

// What a thread's GL calls go through once its object has been destroyed: for each GL table, the
// driver's own functions and nothing else. Shared by all threads and filled once, at start-up.

void init_tls_tomb(const TAVI_hook_t* raw);

// For the loader's dispatch word.
void** tombTable(int gl_table);

// For the host's own thread word, where the GL entry points look. Its `self` is null.
TLS* tombObject(int gl_table);

// Whether the calling thread's dispatch word holds a tomb table.
bool dispatchIsEntombed();
