/*
 * Keeps the calling thread's record of mapped buffers in step with the driver, whose calls may
 * still be queued. For a shadowed mapping the application writes to `host`, while the queued map
 * stores the driver's pointer in `dev` and the queued unmap copies one into the other. Queue order
 * puts the map before the unmap. Calling-thread code that needs `dev` in threaded mode first waits
 * for the worker.
 */
#include "plugins/glt/buffers.h"

#include <cstring>

#include "platform/log.h"

namespace TAVI::glt {
namespace {

// Compared for equality, so one more bit, such as GL_MAP_READ_BIT, sends the mapping to the
// driver's own memory.
constexpr GLbitfield kShadowedAccess =
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;

// Where the shadow cannot tell whether the binding holds the mapped buffer of its name, the driver
// can: its pointer is that of the bound buffer's mapping.
GLTState::BoundMapping findMapping(GLTTLS& tls, GLenum target) {
    GLTState::BoundMapping found = tls.state->mappingAt(target);
    if (found.mapping && !found.sure) {
        void* pointer = nullptr;
        // The wait also lets a queued map store `dev`, which the next line compares.
        waited(tls, driverFunction<api::glGetBufferPointervOES, api::glGetBufferPointerv>(tls),
               target, GL_BUFFER_MAP_POINTER, &pointer);
        if (!pointer || pointer != found.mapping->dev) found.mapping = nullptr;
    }
    return found;
}

Mapping mappingAt(GLTTLS& tls, GLenum target) {
    // With nothing mapped, the answer needs no query and so no wait for the worker.
    return tls.state->mapped->empty() ? nullptr : findMapping(tls, target).mapping;
}

// New storage ends a mapping, unless the driver rejects the call; only the driver can say.
void noteNewStorage(GLTTLS& tls, GLenum target) {
    if (tls.state->mapped->empty()) return;
    const GLTState::BoundMapping found = findMapping(tls, target);
    if (!found.mapping) return;
    // Stays GL_FALSE if the query fails and writes nothing, and the mapping then counts as ended.
    GLint still_mapped = GL_FALSE;
    waited(tls, tls.function<api::glGetBufferParameteriv>(), target, GL_BUFFER_MAPPED,
           &still_mapped);
    if (still_mapped == GL_FALSE) tls.state->unmap_buffer(found);
}

// Passes the driver's answer to a map on, and takes the record back if that was a failure.
void* keepIfMapped(GLTState& state, GLenum target, const Mapping& mapping, void* pointer) {
    if (mapping && !pointer) state.unmap_buffer(state.mappingAt(target));
    return pointer;
}

GLboolean writeBackAndUnmap(const mapped_buffer& mapping, api::glUnmapBuffer::Function* driver,
                            GLenum target) {
    if (void* dev = mapping.dev) {
        // `dev` already points at the start of the range: for offset 64 and length 256, `host`
        // bytes 0 to 255 land in buffer bytes 64 to 319.
        std::memcpy(dev, mapping.host.get(), mapping.length);
    } else {
        TAVI_LOGE("glt error, unmapped backed range buffer");
    }
    return driver(target);
}

}  // namespace

void bufferData(GLTTLS& tls, api::glBufferData::Function* driver, GLenum target, GLsizeiptr size,
                const void* data, GLenum usage) {
    tls.threaded ? copied(tls, driver, bytes(size), target, size, data, usage)
                 : driver(target, size, data, usage);
    // Must follow the call, as the query inside has to see its effect.
    noteNewStorage(tls, target);
}

void bufferStorage(GLTTLS& tls, api::glBufferStorageEXT::Function* driver, GLenum target,
                   GLsizeiptr size, const void* data, GLbitfield flags) {
    waited(tls, driver, target, size, data, flags);
    noteNewStorage(tls, target);
}

void* mapBuffer(GLTTLS& tls, api::glMapBufferOES::Function* driver, GLenum target, GLenum access) {
    // A whole-buffer map gets no `host` block, so the application writes through the driver's
    // pointer.
    const Mapping mapping = tls.state->map_buffer(target, 0, 0, access, false);
    if (!mapping) TAVI_LOGE("glt error, map buffer allocation failed");
    return keepIfMapped(*tls.state, target, mapping, waited(tls, driver, target, access));
}

void* mapBufferRange(GLTTLS& tls, api::glMapBufferRange::Function* driver, GLenum target,
                     GLintptr offset, GLsizeiptr length, GLbitfield access) {
    const Mapping mapping = tls.state->map_buffer(target, offset, length, access, true);
    // Arguments that the driver is bound to reject take the waiting path, where the application
    // sees the null. Subtracting keeps the test from overflowing: at offset 16, the longest length
    // let through is PTRDIFF_MAX - 16.
    const bool may_succeed = offset >= 0 && length > 0 && length <= PTRDIFF_MAX - offset &&
                             isImplemented(addressOf(driver));
    if (mapping && access == kShadowedAccess && may_succeed) mapping->host = allocateBlock(length);
    // A failed allocation also ends up here, and the driver's own mapping serves instead.
    if (!mapping || !mapping->host) {
        return keepIfMapped(*tls.state, target, mapping,
                            waited(tls, driver, target, offset, length, access));
    }

    // The block counts towards the heap memory that queued actions may hold.
    if (tls.threaded) tls.worker->chargeHeap(length);
    laterInContext(tls, [=] {
        mapping->dev = driver(target, mapping->offset, mapping->length, mapping->access);
    });
    // In threaded mode the worker may be writing `dev` at this moment, so it is not read and
    // `host` goes out before the driver has answered.
    const bool failed = !tls.threaded && !mapping->dev;
    return keepIfMapped(*tls.state, target, mapping, failed ? nullptr : mapping->host.get());
}

GLboolean unmapBuffer(GLTTLS& tls, api::glUnmapBuffer::Function* driver, GLenum target) {
    const GLTState::BoundMapping found = findMapping(tls, target);
    // The record ends now, not when the worker unmaps, so later calls on this thread find the
    // state that the application expects. `found` still gives access to the mapping.
    tls.state->unmap_buffer(found);
    Mapping mapping = found.mapping;
    if (!mapping || !mapping->host) {
        if (mapping && mapping->range && mapping->access == kShadowedAccess) {
            TAVI_LOGE("glt error, unmapped null range buffer");
        }
        return waited(tls, driver, target);
    }
    if (!tls.threaded) {
        const GLboolean intact = writeBackAndUnmap(*mapping, driver, target);
        if (intact != GL_TRUE) TAVI_LOGE("glt error render thread unmap failed");
        return intact;
    }
    // The action takes the mapping along, which keeps `host` available until the copy is done.
    tls.worker->post([=, ended = std::move(mapping)] {
        if (writeBackAndUnmap(*ended, driver, target) != GL_TRUE) {
            TAVI_LOGE("glt error worker thread unmap failed");
        }
    });
    // Given before the driver has unmapped; a failure on the worker shows only in the log.
    return GL_TRUE;
}

// What the application wrote through the driver's pointer would be overwritten at the unmap.
void getBufferPointer(GLTTLS& tls, api::glGetBufferPointerv::Function* driver, GLenum target,
                      GLenum pname, void** params) {
    // After this wait a queued map has run, so `dev` can be read below.
    waited(tls, driver, target, pname, params);
    const Mapping mapping = mappingAt(tls, target);
    if (mapping && mapping->dev && pname == GL_BUFFER_MAP_POINTER && params) {
        *params = mapping->host.get();
    }
}

}  // namespace TAVI::glt
