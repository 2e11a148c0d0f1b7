// Buffer objects: storage, updates, copies, mappings and deletion.

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

constexpr size_t kMostBuffers = 10;
constexpr GLenum kTargets[] = {
    GL_ARRAY_BUFFER,        GL_ELEMENT_ARRAY_BUFFER,
    GL_COPY_READ_BUFFER,    GL_COPY_WRITE_BUFFER,
    GL_UNIFORM_BUFFER,      GL_PIXEL_PACK_BUFFER,
    GL_PIXEL_UNPACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER,
};

// Often a target that has the buffer already, so that old bindings are relied on.
GLenum bindSomewhere(Stream& s, const Ref<Buffer>& buffer) {
    for (const GLenum target : kTargets) {
        if (s.isBound(bufferBinding(s.context(), target), buffer) && !s.random.oneIn(3)) {
            return target;
        }
    }
    const GLenum target = s.random.among(kTargets);
    bindBuffer(s, target, buffer);
    return target;
}

void map(Stream& s, const Ref<Buffer>& buffer, size_t offset, size_t size, GLbitfield access) {
    const GLenum target = bindSomewhere(s, buffer);
    auto* bytes = static_cast<uint8_t*>(CALL(glMapBufferRange, target, offset, size, access));
    s.transcript.expect("mapped", bytes != nullptr);
    buffer->mapping = Mapping{{bytes, bytes ? size : 0}, access};
    if (access & GL_MAP_WRITE_BIT) markWritten(s, *buffer, offset, size);
}

// The buffer must be mapped, as the optional is read unchecked. What was there is reported before
// random bytes replace it, so a mapping for both reading and writing shows the old contents.
void unmap(Stream& s, const Ref<Buffer>& buffer) {
    const auto [bytes, access] = *buffer->mapping;
    if (access & GL_MAP_READ_BIT) s.transcript.answer("contents", bytes);
    if (access & GL_MAP_WRITE_BIT) {
        fillRandomly(bytes, s.random);
        s.markChanged(*buffer);
    }
    const GLenum target = bindSomewhere(s, buffer);
    if (access & GL_MAP_FLUSH_EXPLICIT_BIT) {
        // The two flushes cover the whole mapping, the back part first. With 100 bytes and a split
        // at 30 they flush 70 bytes from 30, then 30 bytes from 0; a split at 0 or 100 makes one
        // of them empty.
        const size_t split = s.random.below(bytes.size() + 1);
        CALL(glFlushMappedBufferRange, target, split, bytes.size() - split);
        CALL(glFlushMappedBufferRange, target, 0, split);
    }
    s.transcript.expect("unmapped", CALL(glUnmapBuffer, target));
    buffer->mapping.reset();
}

// Fills new storage in one of three ways: with glBufferData itself, with glBufferSubData
// afterwards, or through a mapping. The size must be above zero, since GL refuses to map an empty
// range.
void giveStorage(Stream& s, const Ref<Buffer>& buffer, size_t size) {
    const GLenum target = bindSomewhere(s, buffer);
    const GLenum usage = s.random.among({GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_READ});
    buffer->size = size;
    buffer->indices.reset();
    s.markChanged(*buffer);
    if (s.random.oneIn(2)) return CALL(glBufferData, target, size, s.randomBytes(size), usage);

    CALL(glBufferData, target, size, nullptr, usage);
    if (s.random.oneIn(2)) return CALL(glBufferSubData, target, 0, size, s.randomBytes(size));
    // Nothing can be using new storage.
    const GLbitfield invalidate = s.random.among({0, GL_MAP_INVALIDATE_BUFFER_BIT});
    map(s, buffer, 0, size, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | invalidate);
    unmap(s, buffer);
}

size_t someSize(Stream& s) {
    // Drawing the limit first favours small sizes: 200 can come from each of the five limits,
    // 50,000 only from the last.
    return s.random.between(16, s.random.among({256, 4096, 4096, 16384, 100'000}));
}

// GL detaches a deleted buffer only from the current context and the vertex array bound there. The
// model does the same, so other vertex arrays and contexts go on holding the buffer.
void deleteBuffer(Stream& s, const Ref<Buffer>& buffer) {
    DESTROY(glDeleteBuffers, s.shared.buffers, buffer);
    buffer->size = buffer->mapping ? 0 : buffer->size;  // what was mapped is not defined
    Context& context = s.context();
    const auto unbind = [&](Binding<Buffer>& bound) {
        if (bound.object == buffer) bound = {};
    };
    for (const GLenum target : kTargets) unbind(bufferBinding(context, target));
    for (Attribute& attribute : context.vertex_array->attributes) unbind(attribute.buffer);
    for (UniformRange& range : context.uniform_ranges) {
        // Mesa then clears the general binding too, whichever buffer that holds.
        if (range.buffer.object == buffer) bindBuffer(s, GL_UNIFORM_BUFFER, nullptr);
        unbind(range.buffer);
    }
}

void deleteSomeBuffer(Stream& s) {
    if (s.shared.buffers.empty()) return;
    // A copy, because deleteBuffer passes the list to DESTROY, while the name is still needed for
    // the reuse below.
    const Ref<Buffer> buffer = s.random.among(s.shared.buffers);
    deleteBuffer(s, buffer);
    if (s.random.oneIn(8)) s.transcript.expect("no buffer", !CALL(glIsBuffer, buffer));
    // Binding a free name makes a new object.
    if (s.random.oneIn(3)) giveStorage(s, s.adopt(s.shared.buffers, buffer->name), someSize(s));
}

void bindSomeBuffer(Stream& s) {
    const Ref<Buffer> buffer = s.random.oneIn(3) ? nullptr : someBuffer(s, 1);
    bindBuffer(s, s.random.among(kTargets), buffer);
}

void replaceStorage(Stream& s) {
    const Ref<Buffer> buffer = someBuffer(s, 1);
    giveStorage(s, buffer, s.random.oneIn(2) ? buffer->size : someSize(s));
}

void updateBuffer(Stream& s) {
    const Ref<Buffer> buffer = someBuffer(s, 1);
    const size_t size = s.random.below(buffer->size + 1);
    const size_t offset = s.random.oneIn(2) ? 0 : someOffset(s, *buffer, size, 1);
    const GLenum target = bindSomewhere(s, buffer);
    CALL(glBufferSubData, target, offset, size, s.randomBytes(size));
    markWritten(s, *buffer, offset, size);
}

void copyBetweenBuffers(Stream& s) {
    const Ref<Buffer> source = someBuffer(s, 1);
    std::optional<Indices> indices = source->indices;
    // If the source holds known indices, exactly those are copied, so that the copy can be
    // recorded as holding them at its new offset.
    const size_t size = indices ? indices->size() : s.random.between(1, source->size);
    const Ref<Buffer> copy = someBuffer(s, size);
    // The second someBuffer can pick the source again, where the ranges could overlap, or delete
    // it to make room.
    if (copy == source || source->deleted) return;
    const size_t from = indices ? indices->offset : someOffset(s, *source, size, 1);
    const size_t to = someOffset(s, *copy, size);
    const GLenum target = s.random.among({GL_COPY_WRITE_BUFFER, GL_ELEMENT_ARRAY_BUFFER});
    bindBuffer(s, GL_COPY_READ_BUFFER, source);
    bindBuffer(s, target, copy);
    CALL(glCopyBufferSubData, GL_COPY_READ_BUFFER, target, from, to, size);
    // Has to come before the indices are recorded, or it would drop them at once, since they fill
    // exactly the range just written.
    markWritten(s, *copy, to, size);
    if (!indices) return;
    indices->offset = to;
    copy->indices = indices;
}

// Some mappings stay open over other steps, swaps and context switches.
void mapForWriting(Stream& s) {
    const Ref<Buffer> buffer = someBuffer(s, 1);
    GLbitfield access = GL_MAP_WRITE_BIT;
    // One flag at a time, since GL refuses GL_MAP_READ_BIT together with either invalidation or
    // with GL_MAP_UNSYNCHRONIZED_BIT.
    access |= s.random.among({0, GL_MAP_READ_BIT, GL_MAP_FLUSH_EXPLICIT_BIT,
                              GL_MAP_INVALIDATE_RANGE_BIT, GL_MAP_INVALIDATE_BUFFER_BIT});
    if (!(access & GL_MAP_READ_BIT) && s.random.oneIn(4)) {
        // With the flag below, GL does not wait for commands that use the range, so they have to
        // be finished before it is mapped.
        waitForCompletion(s);
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
    }
    // This flag discards the whole buffer, so the whole is mapped for unmap to fill; bytes outside
    // a smaller range would be undefined.
    const bool whole = access & GL_MAP_INVALIDATE_BUFFER_BIT;
    const size_t size = whole ? buffer->size : s.random.between(1, buffer->size);
    map(s, buffer, someOffset(s, *buffer, size, 1), size, access);
    if (!s.random.oneIn(4)) unmap(s, buffer);
}

void unmapAll(Stream& s) {
    for (const Ref<Buffer>& buffer : s.shared.buffers) {
        if (buffer->mapping) unmap(s, buffer);
    }
}

// A buffer can have only one mapping at a time, so this one must have none. Its contents are
// reported by unmap.
void read(Stream& s, const Ref<Buffer>& buffer) {
    map(s, buffer, 0, buffer->size, GL_MAP_READ_BIT);
    unmap(s, buffer);
}

void readSomeBuffer(Stream& s) {
    read(s, someBuffer(s, 1));
}

void askAboutBuffer(Stream& s) {
    if (s.shared.buffers.empty()) return;
    const Ref<Buffer> buffer = s.random.among(s.shared.buffers);
    s.transcript.expect("is a buffer", CALL(glIsBuffer, buffer));
    const GLenum target = bindSomewhere(s, buffer);
    const GLenum name = s.random.among({GL_BUFFER_SIZE, GL_BUFFER_USAGE, GL_BUFFER_MAPPED});
    GLint value = -1;
    CALL(glGetBufferParameteriv, target, name, &value);
    s.transcript.answer("parameter", value);
    if (!buffer->mapping) return;
    void* address = nullptr;
    CALL(glGetBufferPointerv, target, GL_BUFFER_MAP_POINTER, &address);
    s.transcript.expect("mapped there", address == buffer->mapping->bytes.data());
}

}  // namespace

Binding<Buffer>& bufferBinding(Context& context, GLenum target) {
    if (target == GL_ELEMENT_ARRAY_BUFFER) return context.vertex_array->elements;
    return context.buffers[target];
}

// Leaves out the GL call if the model already has the buffer bound there, so the model must also
// follow bindings that GL changes by itself, as in deleteBuffer.
void bindBuffer(Stream& s, GLenum target, const Ref<Buffer>& buffer) {
    Binding<Buffer>& bound = bufferBinding(s.context(), target);
    if (s.isBound(bound, buffer)) return;
    CALL(glBindBuffer, target, buffer);
    bound = s.binding(buffer);
}

bool feedsDraws(const Context& context, const Ref<Buffer>& buffer) {
    return std::ranges::any_of(context.vertex_array->attributes,
                               [&](auto& each) { return each.buffer.object == buffer; }) ||
           std::ranges::any_of(context.uniform_ranges,
                               [&](auto& each) { return each.buffer.object == buffer; });
}

// Returns an unmapped buffer of at least the given size. The tries are random and can repeat, so a
// fitting buffer can be missed and a new one made. At kMostBuffers that deletes one first, so a
// Ref from an earlier call can turn out to be deleted.
Ref<Buffer> someBuffer(Stream& s, size_t size) {
    std::vector<Ref<Buffer>>& live = s.shared.buffers;
    for (size_t tries = 0; tries < live.size(); ++tries) {
        const Ref<Buffer>& buffer = s.random.among(live);
        if (buffer->size >= size && !buffer->mapping) return buffer;
    }
    if (live.size() >= kMostBuffers) {
        // A draw being prepared may already have pointed an attribute at the oldest. Deleted, it
        // would leave the attribute without a buffer, and the draw would read from its offset as
        // an address.
        const auto spare = std::ranges::find_if(
            live, [&](const Ref<Buffer>& each) { return !feedsDraws(s.context(), each); });
        deleteBuffer(s, Ref(spare != live.end() ? *spare : live.front()));
    }
    Ref<Buffer> buffer = GENERATE(glGenBuffers, live);
    giveStorage(s, buffer, std::max(size, someSize(s)));
    return buffer;
}

// The size must not exceed the buffer's, or the subtraction wraps around. With a buffer of 100
// bytes, a size of 40 and an alignment of 8, the factor is at most 7, so the last offset is 56 and
// the range ends at 96.
size_t someOffset(Stream& s, const Buffer& buffer, size_t size, size_t alignment) {
    return s.random.below((buffer.size - size) / alignment + 1) * alignment;
}

bool canRead(const Stream& s, const Binding<Buffer>& bound, size_t end) {
    return s.isFresh(bound) && !bound.object->mapping && end <= bound.object->size;
}

// Indices at 100 with 50 bytes survive a write that starts at 150 or ends at 100, but a single
// byte written at 149 drops them.
void markWritten(Stream& s, Buffer& buffer, size_t offset, size_t size) {
    s.markChanged(buffer);
    const std::optional<Indices>& known = buffer.indices;
    if (known && offset < known->offset + known->size() && known->offset < offset + size) {
        buffer.indices.reset();
    }
}

// Open mappings are closed first, which also puts their last random bytes into what is read.
void readAllBuffers(Stream& s) {
    unmapAll(s);
    for (const Ref<Buffer>& buffer : s.shared.buffers) read(s, buffer);
}

std::vector<Step> bufferSteps() {
    return {
        {"bind a buffer", bindSomeBuffer, 30},
        {"replace a buffer's storage", replaceStorage, 20},
        {"update a buffer", updateBuffer, 50},
        {"copy between buffers", copyBetweenBuffers, 20},
        {"map a buffer for writing", mapForWriting, 15},
        {"unmap all buffers", unmapAll, 10},
        {"delete a buffer", deleteSomeBuffer, 10},
        {"read a buffer", readSomeBuffer, 15, Step::Kind::question},
        {"ask about a buffer", askAboutBuffer, 5, Step::Kind::question},
    };
}

}  // namespace soundness
