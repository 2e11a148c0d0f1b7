#include "plugins/glt/fences.h"

#include <memory>

#include "plugins/glt/locks.h"
#include "plugins/glt/made_later.h"
#include "plugins/glt/registry.h"

namespace TAVI::glt {
namespace {

// Shared by the registry and the actions that use it. Once the application has deleted it, the
// driver's fence is deleted when the last of them lets go, so that a deletion overtakes neither the
// making of the fence nor another thread's wait that is still queued.
class GLTFence : public MadeLater<GLsync> {
public:
    using MadeLater::MadeLater;

    ~GLTFence() {
        if (deleter_ && made()) deleter_(made());
    }

    // The application has deleted it: its last user deletes the driver's fence.
    void doom(api::glDeleteSync::Function* deleter) { deleter_ = deleter; }

private:
    api::glDeleteSync::Function* deleter_ = nullptr;
};

using Fence = std::shared_ptr<GLTFence>;

// A fork holds syncs_mutex too.
using Fences = LockedRegistry<GLsync, GLTFence, syncs_mutex>;

GLsync addFence(const Fence& fence) {
    const auto handle = reinterpret_cast<GLsync>(fence.get());
    Fences::instance().put(handle, fence);
    return handle;
}

Fence findFence(GLsync handle) {
    return Fences::instance().find(handle);
}

}  // namespace

// A request that the driver refuses is made at once, so that it answers 0 and raises its error. The
// worker flushes the fence: a wait for it in the sc context could not. A fence made in direct mode
// is a proxy too, as another thread's worker may have a wait on it queued when this thread deletes
// it.
GLsync fenceSync(GLTTLS& tls, api::glFenceSync::Function* driver, GLenum condition,
                 GLbitfield flags) {
    const bool refused = condition != GL_SYNC_GPU_COMMANDS_COMPLETE || flags != 0;
    if (!tls.threaded) {
        const GLsync made = driver(condition, flags);
        return refused || !made ? made : addFence(std::make_shared<GLTFence>(made));
    }
    const auto make = [=, flush = tls.function<api::glFlush>()] {
        GLsync made = driver(condition, flags);
        flush();
        return made;
    };
    if (refused) return tls.worker->call(make);
    Fence fence = std::make_shared<GLTFence>();
    const GLsync handle = addFence(fence);
    tls.worker->post([make, made = std::move(fence)] { made->fill(make()); });
    return handle;
}

GLenum clientWaitFence(GLTTLS& tls, api::glClientWaitSync::Function* driver, GLsync handle,
                       GLbitfield flags, GLuint64 timeout) {
    const Fence fence = findFence(handle);
    if (!fence) return driver(handle, flags, timeout);
    if (tls.threaded && !fence->isReady()) tls.worker->update_queue();
    // A fence that has not been made yet has not been signalled. Flags that the driver refuses
    // have it answer at once.
    const bool takes_flags = (flags & ~GLbitfield{GL_SYNC_FLUSH_COMMANDS_BIT}) == 0;
    if (takes_flags && !fence->awaitReady(timeout)) return GL_TIMEOUT_EXPIRED;
    return driver(fence->get(), flags, timeout);
}

void waitFence(GLTTLS& tls, api::glWaitSync::Function* driver, GLsync handle, GLbitfield flags,
               GLuint64 timeout) {
    Fence fence = findFence(handle);
    if (!fence) return deferred(tls, driver, handle, flags, timeout);
    laterInContext(tls, [=, used = std::move(fence)] { driver(used->get(), flags, timeout); });
}

void deleteFence(GLTTLS& tls, api::glDeleteSync::Function* driver, GLsync handle) {
    Fence fence = Fences::instance().take(handle);
    if (!fence) return deferred(tls, driver, handle);
    fence->doom(driver);
    laterInContext(tls, [last_use = std::move(fence)] {});
}

void getFenceiv(GLTTLS& /*tls*/, api::glGetSynciv::Function* driver, GLsync handle, GLenum pname,
                GLsizei count, GLsizei* length, GLint* values) {
    const Fence fence = findFence(handle);
    if (!fence) return driver(handle, pname, count, length, values);
    if (pname == GL_SYNC_STATUS && count > 0 && values && !fence->isReady()) {
        *values = GL_UNSIGNALED;
        if (length) *length = 1;
        return;
    }
    driver(fence->get(), pname, count, length, values);
}

// A proxy that the application has not deleted is a fence, unless the driver could make none.
GLboolean isFence(GLTTLS& tls, api::glIsSync::Function* driver, GLsync handle) {
    const Fence fence = findFence(handle);
    if (!fence) return waited(tls, driver, handle);
    return !fence->isReady() || fence->get() ? GL_TRUE : GL_FALSE;
}

// Waited for, as the driver reads and writes the application's memory.
void labelFence(GLTTLS& tls, api::glObjectPtrLabel::Function* driver, const void* object,
                GLsizei length, const GLchar* label) {
    const Fence fence = findFence(static_cast<GLsync>(const_cast<void*>(object)));
    if (!fence) return waited(tls, driver, object, length, label);
    inContext(tls, [&] { driver(fence->get(), length, label); });
}

void getFenceLabel(GLTTLS& tls, api::glGetObjectPtrLabel::Function* driver, const void* object,
                   GLsizei size, GLsizei* length, GLchar* label) {
    const Fence fence = findFence(static_cast<GLsync>(const_cast<void*>(object)));
    if (!fence) return waited(tls, driver, object, size, length, label);
    inContext(tls, [&] { driver(fence->get(), size, length, label); });
}

void forgetAllFences() {
    Fences::instance().forgetAll();
}

}  // namespace TAVI::glt
