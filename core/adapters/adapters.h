#pragma once

#include <type_traits>

#include "core/host_services.h"
#include "tables/api.h"

// Without a thread word of its own the host keeps each thread's object in the driver's word. An
// adapter then stands in front of each driver function and gives the word back for the call.
namespace TAVI {

// What becomes of a value that the driver writes into its word.
enum class Changes { discard, keep };

// Gives the driver its own value of the borrowed word for the life of this object.
template <Changes kChanges>
class DriverWordLoan {
public:
    DriverWordLoan() { word_ = thread_.ddk_tls_value; }

    ~DriverWordLoan() {
        if constexpr (kChanges == Changes::keep) thread_.ddk_tls_value = word_;
        word_ = &thread_;
    }

    DriverWordLoan(const DriverWordLoan&) = delete;
    DriverWordLoan& operator=(const DriverWordLoan&) = delete;

    const TAVI_hook_t& driver() const { return *thread_.raw_ddk_hook; }

private:
    void*& word_ = platform::threadWordAt(host_descriptor.tls_offset);
    TLSHeader& thread_ = *static_cast<TLSHeader*>(word_);
};

// A driver's word follows the current context, which only these two calls change. (The entry point
// of eglReleaseThread clears the value itself.)
template <class Entry>
inline constexpr Changes kChangesOf =
    std::is_same_v<Entry, api::eglMakeCurrent> || std::is_same_v<Entry, api::eglDestroyContext>
        ? Changes::keep
        : Changes::discard;

template <class Entry, int kGlTable = 0, class... Args>
[[gnu::always_inline]] inline typename Entry::Result callWithDriverWord(Args... args) {
    const DriverWordLoan<kChangesOf<Entry>> loan;
    return loan.driver().template function<Entry>(kGlTable)(args...);
}

// Stores each adapter at its hook index. GL table 0 has them only for the GLES 1.x names.
void fillWithAdapters(TAVI_hook_t& table);

}  // namespace TAVI
