#include "platform/unique_fd.h"

#include <unistd.h>

namespace TAVI::platform {

// This C library keeps no record of owners.
void UniqueFd::changeOwner(int /*fd*/, const UniqueFd* /*from*/, const UniqueFd* /*to*/) {}

void UniqueFd::closeOwned(int fd, const UniqueFd* /*owner*/) {
    close(fd);
}

}  // namespace TAVI::platform
