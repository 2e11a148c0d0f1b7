#pragma once

#include <cerrno>
#include <utility>

namespace TAVI::platform {

// Owns one file descriptor, or none. Where the C library checks ownership, it is told. No operation
// changes errno.
class UniqueFd {
public:
    UniqueFd() = default;
    // Any negative number means none.
    explicit UniqueFd(int fd) { reset(fd); }
    UniqueFd(UniqueFd&& other) noexcept : UniqueFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }

    void reset(int fd = -1) {
        const int callers_errno = errno;
        if (*this) closeOwned(fd_, this);
        fd_ = fd;
        if (*this) changeOwner(fd_, nullptr, this);
        errno = callers_errno;
    }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() {
        if (*this) changeOwner(fd_, this, nullptr);
        return std::exchange(fd_, -1);
    }

private:
    // A null owner is nobody.
    static void changeOwner(int fd, const UniqueFd* from, const UniqueFd* to);
    static void closeOwned(int fd, const UniqueFd* owner);

    int fd_ = -1;
};

}  // namespace TAVI::platform
