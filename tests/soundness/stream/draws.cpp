// Draws of every form, with indices in client memory or in a buffer.

#include <climits>

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

// Makes random draws of four forms: plain arrays, indices in client memory, indices in a buffer,
// and points captured into a buffer. Each first settles how many vertices it can touch, and
// prepare then readies a target, a program and attributes that reach that far. The index or
// capture buffer is bound only after that. Client arrays are filled just before the draw and
// spoilt right after it, while Indices carries type, count, bounds and offset from whoever chose
// the indices to IndexedDraw, which picks the call.
constexpr int kMostVertices = 12;

GLenum someMode(Stream& s) {
    return s.random.among(
        {GL_TRIANGLES, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINE_STRIP, GL_POINTS});
}

int someInstanceCount(Stream& s) {
    return s.random.oneIn(3) ? s.random.between(2, 5) : 1;
}

// Each draw gets a small viewport, so that it hides little of the draws before it.
void prepare(Stream& s, int vertices, int instances) {
    // The target comes first because the program is chosen with it, and the attributes with the
    // program. A null target stands for the surface.
    const Ref<Image> target = prepareDrawTarget(s);
    prepareAttributes(s, prepareProgram(s, target), vertices, instances);
    if (s.random.oneIn(4)) return;
    const int side = s.random.between(6, 14);
    // The random point is the middle of the viewport, so x and y may be negative: with side 10 and
    // a point at 0, it spans -5 to 5 and half is cut off.
    CALL(glViewport, s.random.below(target ? target->width : kSurfaceSize) - side / 2,
         s.random.below(target ? target->height : kSurfaceSize) - side / 2, side, side);
}

// While it lives, the client arrays hold vertices.
class ClientVertices {
public:
    explicit ClientVertices(Stream& s) : array_(*s.context().vertex_array) {
        for (const Attribute& attribute : array_.attributes) {
            if (attribute.memory) fillRandomly(attribute.memory->bytes(), s.random);
        }
    }

    // GL has read client arrays by the time a draw returns, so an engine that still reads them
    // later meets zeros.
    ~ClientVertices() {
        for (const Attribute& attribute : array_.attributes) {
            if (attribute.memory) attribute.memory->poison();
        }
    }

private:
    const VertexArray& array_;
};

void drawArrays(Stream& s) {
    const int first = s.random.oneIn(2) ? 0 : s.random.below(100);
    const int count = s.random.between(0, kMostVertices);
    const int instances = someInstanceCount(s);
    // With first 40 and count 12 the last vertex is 51, so 52 are prepared. A count of 0 from
    // vertex 0 still prepares one.
    prepare(s, std::max(first + count, 1), instances);
    const ClientVertices vertices(s);
    if (instances == 1) return CALL(glDrawArrays, someMode(s), first, count);
    CALL(glDrawArraysInstanced, someMode(s), first, count, s.random.oneIn(16) ? 0 : instances);
}

template <class Index>
ClientMemory makeIndicesOf(Stream& s, Indices& made) {
    // A byte index reaches at most 199 + 39 = 238, so an ordinary one never equals 255, which is
    // the restart index for bytes.
    const int lowest = s.random.oneIn(2) ? 0 : s.random.below(sizeof(Index) == 1 ? 200 : 300);
    std::vector<Index> values(made.count);
    for (Index& value : values) {
        const bool restart = s.context().primitive_restart && s.random.oneIn(5);
        value = restart ? -1 : lowest + s.random.below(40);
        made.has_restarts |= restart;
        // A restart names no vertex, so it must not move the bounds: 255 would raise the highest,
        // and 0xFFFFFFFF would turn into -1 as an int and become the lowest.
        if (restart) continue;
        made.lowest = std::min<int>(made.lowest, value);
        made.highest = std::max<int>(made.highest, value);
    }
    return ClientMemory(values);
}

ClientMemory makeIndices(Stream& s, Indices& made) {
    const GLenum type = s.random.among({GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT});
    // The bounds start reversed. If every index is a restart they stay so, and run then finds a
    // negative distance between them and gives no range.
    made = {type, s.random.between(1, kMostVertices), INT_MAX, 0, false};
    if (type == GL_UNSIGNED_BYTE) return makeIndicesOf<GLubyte>(s, made);
    if (type == GL_UNSIGNED_SHORT) return makeIndicesOf<GLushort>(s, made);
    return makeIndicesOf<GLuint>(s, made);
}

// An indexed draw. Preparing for it can move the element binding, so that is set last.
struct IndexedDraw {
    IndexedDraw(Stream& s, const Indices& what)
        : indices(what), instances(someInstanceCount(s)), base(s.random.among({0, 0, 0, 7})) {
        // GL adds the base to each index, so a highest index of 45 with base 7 fetches vertex 52
        // and needs 53 vertices.
        prepare(s, indices.highest + base + 1, instances);
    }

    void run(Stream& s, auto&& pointer) const {
        const ClientVertices vertices(s);
        const GLenum mode = someMode(s);
        const auto [type, count, lowest, highest, has_restarts, offset] = indices;
        // Given a range of no more vertices than indices, Mesa's interpreter numbers them from 0.
        const bool may_have_range = highest - lowest >= count;
        if (instances > 1 && base != 0) {
            CALL(glDrawElementsInstancedBaseVertex, mode, count, type, pointer, instances, base);
        } else if (instances > 1) {
            CALL(glDrawElementsInstanced, mode, count, type, pointer, instances);
        } else if (base != 0) {
            CALL(glDrawElementsBaseVertex, mode, count, type, pointer, base);
        } else if (may_have_range && s.random.oneIn(2)) {
            // GL demands that every index lies within the range given. The start is therefore 0 or
            // the true lowest, and the end is the true highest or 1000 above it, never below.
            const int loose = s.random.among({0, 0, 1000});
            CALL(glDrawRangeElements, mode, s.random.among({0, lowest}), highest + loose, count,
                 type, pointer);
        } else {
            CALL(glDrawElements, mode, count, type, pointer);
        }
    }

    const Indices indices;
    const int instances;
    const int base;
};

void drawWithClientIndices(Stream& s) {
    // GLES 3 takes indices from client memory only while the default vertex array is bound.
    if (s.context().vertex_array != s.context().default_array) return;
    Indices indices = {};
    ClientMemory memory = makeIndices(s, indices);
    const IndexedDraw draw(s, indices);
    // With no element buffer bound, GL reads the pointer as an address and not as an offset.
    bindBuffer(s, GL_ELEMENT_ARRAY_BUFFER, nullptr);
    draw.run(s, memory);
}

Indices uploadIndices(Stream& s, const Ref<Buffer>& buffer) {
    Indices indices = {};
    ClientMemory memory = makeIndices(s, indices);
    indices.offset = someOffset(s, *buffer, memory.size());
    bindBuffer(s, GL_ELEMENT_ARRAY_BUFFER, buffer);
    CALL(glBufferSubData, GL_ELEMENT_ARRAY_BUFFER, indices.offset, memory.size(), memory);
    markWritten(s, *buffer, indices.offset, memory.size());
    // Remembered with their offset, so that someIndicesIn can draw with them again without an
    // upload.
    buffer->indices = indices;
    return indices;
}

Indices someIndicesIn(Stream& s, const Ref<Buffer>& buffer) {
    const std::optional<Indices>& known = buffer->indices;
    // Indices with restarts are used again only while restart is on. Otherwise the marker would be
    // an ordinary index, far beyond the vertices prepared.
    if (known && (!known->has_restarts || s.context().primitive_restart) && !s.random.oneIn(4)) {
        return *known;
    }
    if (!buffer->deleted && s.random.oneIn(2)) return uploadIndices(s, buffer);
    // Any bytes will do as indices, whatever wrote them.
    const size_t offset = s.random.oneIn(2) ? 0 : someOffset(s, *buffer, kMostVertices, 1);
    // A byte is at most 255, so with these bounds 256 vertices are prepared, plus the base, and no
    // content can reach past them.
    return {GL_UNSIGNED_BYTE, kMostVertices, 0, UINT8_MAX, false, offset};
}

void drawWithBufferIndices(Stream& s) {
    constexpr size_t kRoom = kMostVertices * sizeof(GLuint);
    const Binding<Buffer>& bound = s.context().vertex_array->elements;
    const Ref<Buffer> buffer = canRead(s, bound, kRoom) ? bound.object : someBuffer(s, kRoom);
    const IndexedDraw draw(s, someIndicesIn(s, buffer));
    // Asked after the preparation, which may have moved the binding. A deleted buffer can be drawn
    // from only while it is still bound, since its name no longer leads back to it.
    if (buffer->deleted && bound.object != buffer) return;
    bindBuffer(s, GL_ELEMENT_ARRAY_BUFFER, buffer);
    draw.run(s, draw.indices.offset);
}

void drawIntoBuffer(Stream& s) {
    const int count = s.random.between(1, kMostVertices);
    // Four 32-bit words for each vertex, so 12 vertices take 192 bytes. Points yield one captured
    // vertex each, and a count of at least 1 keeps the range from being empty, which GL would
    // refuse.
    const size_t size = count * sizeof(GLuint[4]);
    prepare(s, count, 1);
    const Ref<Buffer> buffer = someBuffer(s, size);
    // GL leaves the result undefined when a draw reads the buffer it captures into. What feeds the
    // draw is known only after prepare.
    if (feedsDraws(s.context(), buffer)) return;
    const size_t offset = s.random.oneIn(2) ? 0 : someOffset(s, *buffer, size);
    CALL(glBindBufferRange, GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, offset, size);
    CALL(glBeginTransformFeedback, GL_POINTS);
    // GL refuses a change of program while the feedback runs, and draws with the one before. The
    // model follows the driver's answer, in case the feedback did not begin.
    const std::vector<Ref<Program>>& programs = s.shared.own_programs[s.current];
    if (s.has("rejected") && !programs.empty() && s.random.oneIn(2)) {
        const Ref<Program> other = s.random.among(programs);
        hearRefusals(s, false, [&] { CALL(glUseProgram, other); });
        GLint program = 0;
        CALL(glGetIntegerv, GL_CURRENT_PROGRAM, &program);
        s.transcript.answer("program", program);
        if (static_cast<GLuint>(program) == other->name) s.context().program = s.binding(other);
    }
    {
        const ClientVertices vertices(s);
        CALL(glDrawArrays, GL_POINTS, 0, count);
    }
    CALL(glEndTransformFeedback);
    CALL(glBindBufferBase, GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    // Binding an indexed point also sets the general one of the same target, so the unbinding
    // above has cleared both.
    s.context().buffers[GL_TRANSFORM_FEEDBACK_BUFFER] = {};
    markWritten(s, *buffer, offset, size);
}

}  // namespace

std::vector<Step> drawSteps() {
    return {
        {"draw arrays", drawArrays, 100},
        {"draw with indices in client memory", drawWithClientIndices, 80},
        {"draw with indices in a buffer", drawWithBufferIndices, 80},
        {"draw into a buffer", drawIntoBuffer, 10},
    };
}

}  // namespace soundness
