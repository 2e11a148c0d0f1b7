#pragma once

#include <new>

namespace TAVI {

// Process-wide state that is built at its first use and never destroyed.
//
// The library starts before its static initialisers and is still called while exit() destroys
// static objects, so it keeps no global with a constructor or destructor. What such an object
// holds is released explicitly, at unload.
//
//     Table& table() {
//         static Immortal<Table> instance;
//         return *instance;
//     }
template <class T>
class Immortal {
public:
    Immortal() { new (storage_) T(); }
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return &**this; }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace TAVI
