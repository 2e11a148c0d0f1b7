#pragma once

#include <memory>
#include <string>

namespace TAVI::platform {

// Owns one reference to a library opened with the dynamic loader, or none.
class SharedLibrary {
public:
    constexpr SharedLibrary() = default;

    // Binds every symbol at once. `name` is a path, or a bare name for the loader to search for.
    static SharedLibrary open(const std::string& name);
    // Succeeds only when the process has the library already.
    static SharedLibrary openIfLoaded(const std::string& name);
    // Makes the library that holds `address` stay, whoever closes it.
    static void keepLoaded(const void* address);
    // Why the calling thread's last open failed; "unknown" when the loader does not say.
    static const char* lastError();

    explicit operator bool() const { return handle_ != nullptr; }

    // Null when the library has no such symbol, or there is no library.
    void* symbol(const char* name) const;

    void close() { handle_.reset(); }

private:
    struct Closer {
        void operator()(void* handle) const;
    };

    explicit SharedLibrary(void* handle) : handle_(handle) {}

    std::unique_ptr<void, Closer> handle_;
};

}  // namespace TAVI::platform
