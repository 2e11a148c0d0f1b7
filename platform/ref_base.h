#pragma once

#include <atomic>

namespace TAVI::platform {

// The base of a heap object that the last of its strong references deletes, on whichever thread.
class RefBase {
public:
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

    void incStrong() { strong_count_.fetch_add(1, std::memory_order_relaxed); }
    void decStrong() {
        if (strong_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    RefBase() = default;
    virtual ~RefBase() = default;

private:
    std::atomic<int> strong_count_ = 0;
};

// Holds one strong reference for its life.
template <class T>
class StrongRef {
public:
    explicit StrongRef(T* object) : object_(object) { object_->incStrong(); }
    ~StrongRef() { object_->decStrong(); }

    StrongRef(const StrongRef&) = delete;
    StrongRef& operator=(const StrongRef&) = delete;

    T* operator->() const { return object_; }

private:
    T* const object_;
};

}  // namespace TAVI::platform
