#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/unique_fd.h"
#include "tests/support/fake_driver.h"

namespace test {

// Whether a sync file is released within so many milliseconds. -1 waits for it.
bool isReleased(int sync_file, int timeout = 0);

// Gives the fake driver fences that complete when the test says so, and native fences. Any thread.
class FakeGpu {
public:
    FakeGpu();

    // Lets that many more CPU waits succeed.
    void completeFences(size_t count);
    // How many have.
    size_t completedFences();

    // The sync files that the driver has taken over, oldest first. They stay open until dropped.
    int syncFile(size_t position);
    void dropSyncFiles();

    // From now on eglWaitSyncKHR blocks its caller until the sync file is released.
    void waitByBlocking();

private:
    fake::Bits createSync(fake::Call& call);
    fake::Bits clientWait(const fake::Call& call);

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t allowed_ = 0;
    size_t completed_ = 0;
    std::deque<TAVI::platform::UniqueFd> sync_files_;
};

}  // namespace test
