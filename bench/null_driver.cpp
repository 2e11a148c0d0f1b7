// A driver that does nothing, as fast as it can: what is measured above it is the layer alone. It
// takes no lock and allocates nothing.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/noop.h"
#include "platform/visibility.h"
#include "tables/khronos.h"
#include "tables/prototype.h"

namespace {

using TAVI::addressOf;

// Serves every EGL function: a handle of its own for those that create, and true for the others.
uintptr_t succeed() {
    return EGL_TRUE;
}

uintptr_t newHandle() {
    static std::atomic<uintptr_t> last = 0;
    return ++last;
}

void generateNames(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) names[i] = newHandle();
}

// Only limits are asked for, and this is a fair value for each.
void getInteger(GLenum, GLint* value) {
    *value = 16;
}

const char* getString(GLenum name) {
    return name == GL_VERSION ? "OpenGL ES 3.2" : "";
}

void* findFunction(std::string_view name) {
    if (name == "eglGetProcAddress") return addressOf(eglGetProcAddress);
    if (name.starts_with("eglCreate") || name.starts_with("glCreate")) return addressOf(newHandle);
    if (name.starts_with("egl")) return addressOf(succeed);
    if (name == "glGenBuffers") return addressOf(generateNames);
    if (name == "glGetIntegerv") return addressOf(getInteger);
    if (name == "glGetString") return addressOf(getString);
    return addressOf(TAVI_noop);
}

}  // namespace

extern "C" TAVI_EXPORT __eglMustCastToProperFunctionPointerType
eglGetProcAddress(const char* name) {
    return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(findFunction(name));
}
