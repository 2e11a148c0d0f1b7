/*
 * Makes an access even one byte past the end of a block fault at once, and fills the block with a
 * known pattern to compare against.
 */
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace test {

// Client memory that ends where an inaccessible page begins, filled with the bytes 1, 2, 3...
class GuardedMemory {
public:
    // The size is rounded up to whole pages and one guard page is added. For 100 bytes that is
    // 65536 + 65536, and data() lies at offset 65436.
    explicit GuardedMemory(size_t size)
        : size_(size),
          length_((size + kPage - 1) / kPage * kPage + kPage),
          pages_(static_cast<uint8_t*>(
              mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
        mprotect(pages_ + length_ - kPage, kPage, PROT_NONE);
        fill();
    }
    ~GuardedMemory() { munmap(pages_, length_); }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    uint8_t* data() const { return pages_ + length_ - kPage - size_; }
    void fill() const { std::ranges::copy(pattern(0, size_), data()); }
    void poison() const { std::memset(data(), 0, size_); }

    static std::vector<uint8_t> pattern(size_t begin, size_t end) {
        std::vector<uint8_t> bytes;
        // The values run from 1 to 251 and never reach 0, so poisoned bytes always differ from the
        // pattern.
        for (size_t i = begin; i < end; ++i) bytes.push_back(i % 251 + 1);
        return bytes;
    }

private:
    static constexpr size_t kPage = 64 << 10;  // a multiple of every page size

    size_t size_;
    size_t length_;
    uint8_t* pages_;
};

}  // namespace test
