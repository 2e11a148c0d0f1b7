#pragma once

#include <span>

namespace GLT20::Sorrelby {

class Backend;

namespace BackendImpl {

// Makes the calls of those records, in order, on the back-end thread. A record with an unknown id
// is skipped.
void Replay(Backend& aBackend, std::span<const void* const> aRecords);

}  // namespace BackendImpl
}  // namespace GLT20::Sorrelby
