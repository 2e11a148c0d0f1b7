// libvok.so for kernels without software sync timelines.
//
// A fence is one end of a socket pair, and becomes readable when the other end is closed. A
// timeline is a socket connected to itself, in whose queue those other ends lie in transit, each
// with its value. Taking a message off the queue releases its fence, and closing the timeline
// releases them all, with no help from this library.
//
// So the queue is in the order of the values, which callers must keep, and it holds some hundreds.

#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/immortal.h"
#include "platform/sw_sync.h"
#include "platform/unique_fd.h"
#include "platform/visibility.h"

namespace {

namespace sw_sync = TAVI::platform::sw_sync;
using TAVI::platform::UniqueFd;

constinit std::mutex values_mutex;

// Where each timeline stands, by descriptor. An entry stays until its number is used again.
std::map<int, uint32_t>& values() {
    static TAVI::Immortal<std::map<int, uint32_t>> map;
    return *map;
}

int fail(int error) {
    errno = error;
    return -1;
}

bool connectToItself(int socket) {
    sockaddr_storage storage = {};
    storage.ss_family = AF_UNIX;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    socklen_t length = sizeof storage;
    // An address that is only a family makes the kernel choose a name.
    return bind(socket, address, sizeof storage.ss_family) == 0 &&
           getsockname(socket, address, &length) == 0 && connect(socket, address, length) == 0;
}

bool enqueue(int timeline, uint32_t value, int far_end) {
    iovec data = {&value, sizeof value};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof far_end)] = {};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;

    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof far_end);
    std::memcpy(CMSG_DATA(rights), &far_end, sizeof far_end);
    return sendmsg(timeline, &message, 0) >= 0;
}

int createFence(int timeline, uint32_t reached, sw_sync::CreateFence& request) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    UniqueFd fence(ends[0]);
    const UniqueFd far_end(ends[1]);
    if (request.value > reached && !enqueue(timeline, request.value, far_end.get())) return -1;
    request.fence = fence.release();
    return 0;
}

// A descriptor in transit is closed when its message is received without room for it.
void releaseFences(int timeline, uint32_t reached) {
    uint32_t value = 0;
    while (recv(timeline, &value, sizeof value, MSG_PEEK) > 0 && value <= reached) {
        recv(timeline, &value, sizeof value, 0);
    }
}

}  // namespace

extern "C" TAVI_EXPORT int vok_create_timeline(const char* /*name*/) {
    UniqueFd timeline(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!timeline || !connectToItself(timeline.get())) return -1;
    const int room = INT_MAX;  // the kernel grants what it may
    setsockopt(timeline.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);

    const std::lock_guard lock(values_mutex);
    values()[timeline.get()] = 0;
    return timeline.release();
}

// Stands in for ioctl() on a timeline.
extern "C" TAVI_EXPORT int vok_timeline_ioctl(int timeline, uint32_t request, void* argument) {
    const std::lock_guard lock(values_mutex);
    const auto entry = values().find(timeline);
    if (entry == values().end()) return fail(EBADF);
    uint32_t& reached = entry->second;

    switch (request) {
        case sw_sync::SW_SYNC_IOC_CREATE_FENCE:
            return createFence(timeline, reached, *static_cast<sw_sync::CreateFence*>(argument));
        case sw_sync::SW_SYNC_IOC_INC:
            reached += *static_cast<const uint32_t*>(argument);
            releaseFences(timeline, reached);
            return 0;
        default:
            return fail(ENOTTY);
    }
}
