/*
 * Holds, for each GL table, the driver's functions in two shapes: a plain array for the dispatch
 * word and a TLS object whose chain heads call the same functions. init_tls_tomb() fills both, and
 * must do so before a thread is pointed at either.
 */
#include "core/tomb.h"

#include "platform/immortal.h"
#include "platform/thread_words.h"

namespace {

constinit void* tls_tomb[TAVI::kGlTableCount][TAVI::kGlCount] = {};

}  // namespace

void init_tls_tomb(const TAVI_hook_t* raw) {
    for (const int table : {TAVI::kGles1Table, TAVI::kGles2Table}) {
        for (size_t index = 0; index < TAVI::kGlCount; ++index) {
            tls_tomb[table][index] = raw->gl[table][index];
            tombObject(table)->gl_chains.chain[index].fn = raw->gl[table][index];
        }
    }
}

void** tombTable(int gl_table) {
    return tls_tomb[gl_table];
}

TLS* tombObject(int gl_table) {
    static TAVI::Immortal<TLS> objects[TAVI::kGlTableCount];
    return &*objects[gl_table];
}

// Compares addresses, not contents.
bool dispatchIsEntombed() {
    const void* table = TAVI::platform::threadWord(TAVI::platform::ThreadWord::dispatch);
    return table == tls_tomb[TAVI::kGles1Table] || table == tls_tomb[TAVI::kGles2Table];
}
