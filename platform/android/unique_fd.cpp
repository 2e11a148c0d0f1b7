/*
 * Records in the C library's fdsan which UniqueFd owns a descriptor, so that a close under another
 * tag is noticed. Without fdsan nothing is recorded and close() does the work.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cstdint>

#include "platform/visibility.h"

// The C library has all three from API level 29 on, and none before.
extern "C" {
// Weak, so that the library still loads where these are missing: their addresses are then null.
[[gnu::weak]] TAVI_EXPORT uint64_t android_fdsan_create_owner_tag(int type, uint64_t tag);
[[gnu::weak]] TAVI_EXPORT void android_fdsan_exchange_owner_tag(int fd, uint64_t from, uint64_t to);
[[gnu::weak]] TAVI_EXPORT int android_fdsan_close_with_tag(int fd, uint64_t tag);
}

namespace TAVI::platform {
namespace {

constexpr int kUniqueFdOwnerType = 3;

uint64_t tagOf(const UniqueFd* owner) {
    return android_fdsan_create_owner_tag(kUniqueFdOwnerType, reinterpret_cast<uintptr_t>(owner));
}

}  // namespace

void UniqueFd::changeOwner(int fd, const UniqueFd* from, const UniqueFd* to) {
    // tagOf() calls a weak function too, so it may run only once this test has shown that fdsan is
    // there.
    if (android_fdsan_exchange_owner_tag) {
        android_fdsan_exchange_owner_tag(fd, tagOf(from), tagOf(to));
    }
}

void UniqueFd::closeOwned(int fd, const UniqueFd* owner) {
    if (android_fdsan_close_with_tag) {
        android_fdsan_close_with_tag(fd, tagOf(owner));
    } else {
        close(fd);
    }
}

}  // namespace TAVI::platform
