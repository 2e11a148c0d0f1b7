/*
 * Wraps the dynamic loader's calls, so that a handle is closed once by its owner.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace TAVI::platform {

SharedLibrary SharedLibrary::open(const std::string& name) {
    return SharedLibrary(dlopen(name.c_str(), RTLD_NOW));
}

SharedLibrary SharedLibrary::openIfLoaded(const std::string& name) {
    return SharedLibrary(dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

void SharedLibrary::keepLoaded(const void* address) {
    Dl_info info;
    // RTLD_NOLOAD finds the library already in memory, and RTLD_NODELETE marks it to stay.
    if (dladdr(address, &info) != 0) dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

const char* SharedLibrary::lastError() {
    const char* error = dlerror();
    return error ? error : "unknown";
}

void* SharedLibrary::symbol(const char* name) const {
    // A null handle means RTLD_DEFAULT to dlsym, which would search the whole process instead of
    // finding nothing.
    return handle_ ? dlsym(handle_.get(), name) : nullptr;
}

void SharedLibrary::Closer::operator()(void* handle) const {
    dlclose(handle);
}

}  // namespace TAVI::platform
