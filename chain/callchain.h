#pragma once

#include "core/tls_header.h"
#include "tables/prototype.h"

namespace TAVI {

// One link of a chain: a plugin's function or, in the last link, the processed hook-table entry.
struct Callchain {
    void* fn = nullptr;
    Callchain* next = nullptr;
};

// The heads of the chains of one list. They own no link, so they can be copied.
struct CallchainHookEGL {
    Callchain chain[kEglCount];
};

struct CallchainHookGL {
    Callchain chain[kGlCount];
};

// Makes `link` the thread's current link and answers its function, to be called at once.
template <class Entry>
typename Entry::Function* enterLink(TLSHeader& thread, Callchain* link) {
    thread.current_link = link;
    return Entry::cast(link->fn);
}

// How a plugin's function passes its call on: `nextFunction<api::glClear>(thread)(mask)`.
//
// There is one current link for each thread, and every entry point overwrites it. A function that
// calls entry points first reads `thread.current_link->next` and later gives that to enterLink().
template <class Entry>
typename Entry::Function* nextFunction(TLSHeader& thread) {
    return enterLink<Entry>(thread, thread.current_link->next);
}

}  // namespace TAVI
