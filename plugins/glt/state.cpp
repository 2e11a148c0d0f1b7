#include "plugins/glt/state.h"

#include <algorithm>

#include "platform/log.h"
#include "tables/vertex_formats.h"

using TAVI::glt::Mapping;

namespace {

// Every target of GLES 3.2, whose texture buffer the OES and EXT extensions share, in the order of
// GLTState::bound_buffers.
constexpr std::array<GLenum, 13> kBufferTargets = {
    GL_ARRAY_BUFFER,          GL_ELEMENT_ARRAY_BUFFER,
    GL_PIXEL_PACK_BUFFER,     GL_PIXEL_UNPACK_BUFFER,
    GL_UNIFORM_BUFFER,        GL_TRANSFORM_FEEDBACK_BUFFER,
    GL_COPY_READ_BUFFER,      GL_COPY_WRITE_BUFFER,
    GL_SHADER_STORAGE_BUFFER, GL_DISPATCH_INDIRECT_BUFFER,
    GL_DRAW_INDIRECT_BUFFER,  GL_ATOMIC_COUNTER_BUFFER,
    GL_TEXTURE_BUFFER,
};

// The least limit on a stride that GLES allows a driver.
constexpr GLsizei kSureStride = 2048;

void assignBit(uint32_t& mask, GLuint index, bool value) {
    mask = (mask & ~(1U << index)) | (static_cast<uint32_t>(value) << index);
}

}  // namespace

std::span<const GLuint> GLTState::names(GLsizei n, const GLuint* list) const {
    return {list, has_context && list && n > 0 ? static_cast<size_t>(n) : 0};
}

const GLTState::BufferBinding* GLTState::binding(GLenum target) const {
    const auto* found = std::find(kBufferTargets.begin(), kBufferTargets.end(), target);
    if (found != kBufferTargets.end()) return &bound_buffers[found - kBufferTargets.begin()];
    TAVI_LOGE("fatal: unkown buffer object target: 0x%x", target);
    return nullptr;
}

bool GLTState::hasName(const BufferBinding* bound) {
    return bound && isBuffer(bound->name) && bound->name != kNamelessBuffer;
}

GLuint GLTState::namedBufferAt(GLenum target) const {
    const BufferBinding* bound = binding(target);
    return hasName(bound) && namesItsBuffer(*bound) ? bound->name : 0;
}

void GLTState::bindBuffer(GLenum target, GLuint buffer) {
    noteBind(taken->buffers, buffer);
    if (BufferBinding* bound = binding(target)) bind(*bound, buffer);
}

void GLTState::bindIndexedBuffer(GLenum target, GLuint buffer) {
    noteBind(taken->buffers, buffer);
    BufferBinding* bound = binding(target);
    if (target == GL_UNIFORM_BUFFER || target == GL_TRANSFORM_FEEDBACK_BUFFER ||
        target == GL_SHADER_STORAGE_BUFFER || target == GL_ATOMIC_COUNTER_BUFFER) {
        bind(*bound, buffer);
    }
}

void GLTState::deleteBuffers(GLsizei n, const GLuint* buffers) {
    taken->buffers.remove(names(n, buffers));
    for (const GLuint buffer : names(n, buffers)) {
        if (buffer != 0) forgetBuffer(buffer);
    }
}

// The driver unbinds the buffer from this context's bindings and the bound vertex array; the other
// vertex arrays keep it, without its name. A binding of the name that predates a deletion of it
// elsewhere holds the buffer that went then, which stays bound, unless the count moved for another
// name of its slot. An attribute that was in the buffer stays marked as buffered: its offset is no
// client address.
void GLTState::forgetBuffer(GLuint buffer) {
    const auto unbind = [&](BufferBinding& bound) {
        if (bound.name != buffer) return;
        bound = namesItsBuffer(bound) ? BufferBinding{} : BufferBinding{kDoubtfulBuffer};
    };
    std::for_each(bound_buffers.begin(), bound_buffers.end(), unbind);
    for (auto& [name, saved] : vertex_arrays) {
        BufferBinding& kept = saved.element_buffer;
        if (kept.name == buffer && namesItsBuffer(kept)) kept = {kNamelessBuffer};
    }
    taken->buffer_deletions.add(buffer);
    mapped->remove(buffer);
}

// A record goes with the deletion of its name, so the name has stayed with the mapped buffer since
// the record was made. A binding made after it, or before it with the same count, holds that
// buffer. Counts only grow.
GLTState::BoundMapping GLTState::mappingAt(GLenum target) const {
    const BufferBinding* bound = binding(target);
    if (!hasName(bound)) return {};
    Mapping mapping = mapped->find(bound->name);
    const bool sure = mapping && bound->deletions >= mapping->name_deletions;
    return {bound->name, std::move(mapping), sure};
}

Mapping GLTState::map_buffer(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access,
                             bool range) {
    const GLuint buffer = namedBufferAt(target);
    if (buffer == 0) {
        TAVI_LOGE("glt error, map buffer fail no buffer bound");
        return nullptr;
    }
    Mapping mapping(new mapped_buffer{nullptr, nullptr, offset, length, access, range,
                                      taken->buffer_deletions.of(buffer)});
    if (mapped->add(buffer, mapping)) return mapping;
    TAVI_LOGE("glt error, map buffer fail, buffer already mapped");
    return nullptr;
}

void GLTState::unmap_buffer(const BoundMapping& found) {
    if (found.name == 0) {
        TAVI_LOGE("glt error, unmap buffer fail no buffer bound");
    } else if (!found.mapping) {
        TAVI_LOGE("glt error, unmap buffer fail, buffer not mapped: %d",
                  static_cast<int>(found.name));
    } else {
        mapped->remove(found.name);
    }
}

void GLTState::bindFramebuffer(GLenum target, GLuint name) {
    if (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER) framebuffer = name;
}

void GLTState::deleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    for (const GLuint name : names(n, framebuffers)) {
        if (name == framebuffer) framebuffer = 0;
    }
}

void GLTState::addVertexArrays(GLsizei n, const GLuint* arrays) {
    for (const GLuint name : names(n, arrays)) vertex_arrays.try_emplace(name);
}

void GLTState::bindVertexArray(GLuint array) {
    if (array == vertex_array) return;
    const auto entry = vertex_arrays.find(array);
    if (entry == vertex_arrays.end()) return;

    const SavedVertexArray next = entry->second;
    vertex_arrays[vertex_array] = {bound_buffers[kElementArray], enabled_attribs, buffered_attribs,
                                   doubtful_attribs};
    vertex_array = array;
    bound_buffers[kElementArray] = next.element_buffer;
    enabled_attribs = next.enabled_attribs;
    buffered_attribs = next.buffered_attribs;
    doubtful_attribs = next.doubtful_attribs;
}

void GLTState::deleteVertexArrays(GLsizei n, const GLuint* arrays) {
    for (const GLuint name : names(n, arrays)) {
        if (name == 0) continue;
        if (name == vertex_array) bindVertexArray(0);
        vertex_arrays.erase(name);
    }
}

void GLTState::enableAttrib(GLuint index, bool enabled) {
    if (index < kAttribCount) assignBit(enabled_attribs, index, enabled);
}

void GLTState::setAttribPointer(const VA_PIPE& array) {
    const GLuint index = array.index;
    if (index >= kAttribCount || array.stride < 0) return;
    if (arrayBuffer() == kDoubtfulBuffer) {
        assignBit(buffered_attribs, index, false);
        assignBit(doubtful_attribs, index, true);
        return;
    }

    const uint32_t element_size = TAVI::vertexSize(array.size, array.type, array.integer);
    const bool accepted = element_size != 0 && array.stride <= kSureStride &&
                          !(vertex_array == 0 && default_array_separated);
    // In another vertex array than the default one, a null pointer names no memory either.
    if (arrayBuffer() != 0 || (vertex_array != 0 && !array.ptr)) {
        if (!accepted && (buffered_attribs >> index & 1)) return;  // buffered either way
        assignBit(buffered_attribs, index, accepted);
        assignBit(doubtful_attribs, index, !accepted);
        return;
    }

    if (element_size == 0) TAVI::glt::gl_sizeof(array.type);  // names an unknown type in the log
    assignBit(buffered_attribs, index, false);
    assignBit(doubtful_attribs, index, !accepted || vertex_array != 0);
    if (vertex_array != 0) return;
    va[index] = array;
    va[index].element_size = element_size;
    va[index].eff_stride = array.stride != 0 ? array.stride : element_size;
}

void GLTState::setAttribDivisor(GLuint index, GLuint divisor) {
    if (index < kAttribCount && vertex_array == 0) divisors[index] = divisor;
}

// GLES forbids these calls on the default vertex array, but a driver that takes them can feed any
// attribute from any other's pointer.
void GLTState::separateAttribFormat() {
    if (vertex_array != 0) return;
    default_array_separated = true;
    buffered_attribs = 0;
    doubtful_attribs = UINT32_MAX;
}
