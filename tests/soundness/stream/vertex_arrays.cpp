// Vertex arrays: attributes from buffers, from client memory and from constants.

#include <utility>

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

// Below this number bindSomeVertexArray generates a new array; from it on, it binds one of the
// live ones again.
constexpr size_t kMostVertexArrays = 3;

struct VertexFormat {
    GLenum type;
    size_t component_size;
    bool packed = false;  // four components in that size
};

// Unsigned types only, in line with the glVertexAttribI4uiv that setConstant uses for integer
// attributes.
constexpr VertexFormat kIntegerFormats[] = {
    {GL_UNSIGNED_BYTE, 1}, {GL_UNSIGNED_SHORT, 2}, {GL_UNSIGNED_INT, 4}};
// GL_FLOAT stands here twice, which gives it two of the eleven entries.
constexpr VertexFormat kFloatFormats[] = {
    {GL_FLOAT, 4},
    {GL_FLOAT, 4},
    {GL_HALF_FLOAT, 2},
    {GL_HALF_FLOAT_OES, 2},
    {GL_BYTE, 1},
    {GL_UNSIGNED_BYTE, 1},
    {GL_SHORT, 2},
    {GL_UNSIGNED_SHORT, 2},
    {GL_INT, 4},
    {GL_FIXED, 4},
    {GL_INT_2_10_10_10_REV, 4, true},
};

// The reference is into the vertex array bound at the time of the call; binding another one later
// does not redirect it.
Attribute& attributeAt(Stream& s, int index) {
    return s.context().vertex_array->attributes[index];
}

// From the start of the buffer or memory to the end of the last element that a draw reads.
size_t extent(const Attribute& attribute, int vertices, int instances) {
    // With a divisor the array advances once in that many instances: 4 instances at divisor 2 read
    // up to element (4 - 1) / 2 = 1. Expects at least one vertex and one instance, as 0 vertices
    // would make this -1.
    const int last = attribute.divisor != 0 ? (instances - 1) / attribute.divisor : vertices - 1;
    // The last element counts with its own size, not with a whole stride: offset 8, stride 12,
    // size 8 and 3 vertices end at 8 + 2 * 12 + 8 = 40, not at 44.
    return attribute.offset + last * attribute.stride + attribute.element_size;
}

bool isLongEnough(const Stream& s, const Attribute& attribute, int vertices, int instances) {
    const size_t end = extent(attribute, vertices, instances);
    return attribute.memory ? end <= attribute.memory->size() : canRead(s, attribute.buffer, end);
}

// Now and then another attribute's, so that arrays interleave and overlap.
Ref<ClientMemory> someMemory(Stream& s, size_t size) {
    const Ref<ClientMemory>& other = attributeAt(s, s.random.below(kAttributes)).memory;
    if (other && other->size() >= size) return other;
    const auto memory = std::make_shared<ClientMemory>(size, s.random);
    memory->poison();
    return memory;
}

// Any read beyond it faults, in every build.
Ref<ClientMemory> unreadMemory(Stream& s, size_t size) {
    const auto memory = std::make_shared<ClientMemory>(ClientMemory::Guarded(), size, s.random);
    memory->poison();
    return memory;
}

// With `unread`, for an array that no draw reads: the memory ends after the vertices given, where
// an unreadable page begins.
void point(Stream& s, int index, bool integer, int vertices, int instances, bool unread = false) {
    // The layout is drawn first, since the length that the buffer or memory must have follows from
    // it. The model in Attribute is updated along with the calls, because prepareAttributes later
    // judges the array by the model alone.
    const VertexFormat format =
        integer ? s.random.among(kIntegerFormats) : s.random.among(kFloatFormats);
    const int size = format.packed ? 4 : s.random.between(1, 4);
    const bool normalized = s.random.oneIn(2);
    Attribute& attribute = attributeAt(s, index);
    attribute.integer = integer;
    // A packed format is one component of 4 bytes that holds all four values, so its element takes
    // 4 bytes and not 16.
    attribute.element_size = format.component_size * (format.packed ? 1 : size);
    // Padding and offset are whole components, which keeps elements aligned: three shorts take 6
    // bytes, with a stride of 6, 8, 10 or 12.
    attribute.stride = attribute.element_size + format.component_size * s.random.below(4);
    attribute.offset = format.component_size * s.random.below(8);
    const size_t end = extent(attribute, vertices, instances);

    const bool is_default = s.context().vertex_array == s.context().default_array;
    const bool in_memory = unread || (is_default && !s.random.oneIn(3));
    const Ref<Buffer> buffer = in_memory ? nullptr : someBuffer(s, end);
    attribute.memory = buffer ? nullptr : unread ? unreadMemory(s, end) : someMemory(s, end);
    // The old buffer is held on to for its deleted flag, which is needed below, after the
    // attribute has let go of it.
    const Ref<Buffer> former = std::exchange(attribute.buffer, s.binding(buffer)).object;
    // Mesa takes these two types with a pointer only.
    const bool needs_pointer = format.type == GL_HALF_FLOAT_OES || format.type == GL_FIXED;
    // GL allows glBindVertexBuffer only with a vertex array other than the default one, and there
    // the storage is a buffer, never client memory. Each attribute uses the binding point of its
    // own number, which is GL's initial mapping.
    if (!is_default && !needs_pointer && s.random.oneIn(3)) {
        integer ? CALL(glVertexAttribIFormat, index, size, format.type, 0)
                : CALL(glVertexAttribFormat, index, size, format.type, normalized, 0);
        // Mesa would keep a deleted buffer whose name the new one has.
        if (former && former->deleted) CALL(glBindVertexBuffer, index, 0, 0, 0);
        return CALL(glBindVertexBuffer, index, buffer, attribute.offset, attribute.stride);
    }

    // To the pointer calls 0 means tightly packed, so a stride of 6 for elements of 6 bytes is
    // passed as 0. glBindVertexBuffer above gets the real stride, since 0 there would give every
    // vertex the same element.
    const size_t stride = attribute.stride == attribute.element_size ? 0 : attribute.stride;
    const auto give = [&](auto pointer) {
        integer
            ? CALL(glVertexAttribIPointer, index, size, format.type, stride, pointer)
            : CALL(glVertexAttribPointer, index, size, format.type, normalized, stride, pointer);
    };
    // The pointer calls take the buffer bound at this moment, so this comes first. With none
    // bound, the pointer is an address in client memory instead of an offset.
    bindBuffer(s, GL_ARRAY_BUFFER, buffer);
    buffer ? give(attribute.offset) : give(&attribute.memory->bytes()[attribute.offset]);
}

// Whether an array that the program does not read may end before the vertices that a draw names:
// GL reads none of it, and nor may the layer, even after a refused glUseProgram, which leaves it
// unsure of the program in use. Only the default vertex array takes client memory.
bool unreadArraysMayBeShort(Stream& s) {
    const Context& context = s.context();
    return context.vertex_array == context.default_array;
}

void setConstant(Stream& s, int index, bool integer) {
    integer ? CALL(glVertexAttribI4uiv, index, s.randomBytes(sizeof(GLuint[4])))
            : CALL(glVertexAttrib3fv, index, s.randomBytes(sizeof(GLfloat[3])));
    // Constants belong to the context and not to the vertex array, so the note of their type is
    // kept there too. prepareAttributes compares it with what the program reads.
    s.context().constant_is_integer[index] = integer;
}

void setSomeConstant(Stream& s) {
    setConstant(s, s.random.below(kAttributes), s.random.oneIn(3));
}

void pointSomeAttribute(Stream& s) {
    // The counts are a guess at what a later draw will read; prepareAttributes points the array
    // again if they turn out too small.
    point(s, s.random.below(kAttributes), s.random.oneIn(3), s.random.between(1, 256), 4);
}

// A disabled array may point at freed memory.
void enableOrDisable(Stream& s) {
    const int index = s.random.below(kAttributes);
    Attribute& attribute = attributeAt(s, index);
    attribute.enabled = !s.random.oneIn(4);
    if (attribute.enabled) return CALL(glEnableVertexAttribArray, index);
    CALL(glDisableVertexAttribArray, index);
    // If another attribute shares the memory through someMemory, it lives on; otherwise it may be
    // freed here, while GL keeps the old address.
    if (s.random.oneIn(2)) attribute.memory = nullptr;
}

void setDivisor(Stream& s) {
    const int index = s.random.below(kAttributes);
    // The assignment hands GL and the model the same value. A new divisor changes how far a draw
    // reads: going from 1 to 0 makes the vertices count instead of the instances, so the length is
    // checked again in prepareAttributes.
    CALL(glVertexAttribDivisor, index,
         attributeAt(s, index).divisor = s.random.among({0, 0, 0, 1, 2}));
}

void bindSomeVertexArray(Stream& s) {
    Context& context = s.context();
    std::vector<Ref<VertexArray>>& live = context.vertex_arrays;
    if (s.random.oneIn(2)) {
        context.vertex_array = context.default_array;
    } else if (live.size() < kMostVertexArrays) {
        context.vertex_array = GENERATE(glGenVertexArrays, live);
    } else {
        context.vertex_array = s.random.among(live);
    }
    CALL(glBindVertexArray, context.vertex_array);
}

void deleteVertexArray(Stream& s) {
    Context& context = s.context();
    if (context.vertex_arrays.empty()) return;
    // A copy, since the array is still compared and asked about after it has left the list.
    const Ref<VertexArray> array = s.random.among(context.vertex_arrays);
    DESTROY(glDeleteVertexArrays, context.vertex_arrays, array);
    // GL goes back to the default array when the bound one is deleted, and the model has to
    // follow.
    if (context.vertex_array == array) context.vertex_array = context.default_array;
    if (s.random.oneIn(4)) s.transcript.expect("no vertex array", !CALL(glIsVertexArray, array));
}

void askAboutAttribute(Stream& s) {
    const int index = s.random.below(kAttributes);
    const GLenum name = s.random.among(
        {GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_SIZE, GL_VERTEX_ATTRIB_ARRAY_STRIDE,
         GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED,
         GL_VERTEX_ATTRIB_ARRAY_INTEGER, GL_VERTEX_ATTRIB_ARRAY_DIVISOR});
    // None of these parameters can be -1, so a call that writes nothing shows in the transcript.
    GLint value = -1;
    CALL(glGetVertexAttribiv, index, name, &value);
    s.transcript.answer("parameter", value);

    const Attribute& attribute = attributeAt(s, index);
    // Without client memory the model has no address to compare with.
    if (!attribute.memory) return;
    void* pointer = nullptr;
    CALL(glGetVertexAttribPointerv, index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    // The address differs from run to run, so the transcript gets the outcome of the comparison
    // and not the pointer.
    s.transcript.expect("own pointer", pointer == &attribute.memory->bytes()[attribute.offset]);
}

}  // namespace

// Makes the bound vertex array fit for a draw of this program with these counts, and leaves alone
// what already fits. A disabled input needs a constant of the right type, an enabled one an array
// of the right type and length.
void prepareAttributes(Stream& s, const Program& program, int vertices, int instances) {
    for (int index = 0; index < kAttributes; ++index) {
        const Attribute& attribute = attributeAt(s, index);
        const bool is_input = std::ranges::count(program.locations, index) != 0;
        // The last of the program's locations is its integer input and the others are floating. An
        // attribute that is no input keeps the type it has. back() is reached only for an input,
        // so the list is not empty then.
        const bool integer = is_input ? index == program.locations.back() : attribute.integer;
        if (!attribute.enabled) {
            const bool wrong_type = is_input && s.context().constant_is_integer[index] != integer;
            if (wrong_type) setConstant(s, index, integer);
        } else if (!is_input && unreadArraysMayBeShort(s)) {
            if (!isLongEnough(s, attribute, vertices, instances) || s.random.oneIn(4)) {
                // One vertex and one instance make the last element number 0, so the guarded
                // memory ends at offset + element_size.
                point(s, index, integer, 1, 1, true);
            }
        } else if (attribute.integer != integer ||
                   !isLongEnough(s, attribute, vertices, instances)) {
            // Unread arrays get here too when another vertex array than the default is bound, but
            // only for their length, as their type is compared with itself.
            point(s, index, integer, vertices, instances);
        }
    }
}

std::vector<Step> vertexArraySteps() {
    return {
        {"point an attribute", pointSomeAttribute, 30},
        {"enable or disable an array", enableOrDisable, 50},
        {"set a constant attribute", setSomeConstant, 15},
        {"set a divisor", setDivisor, 15},
        {"bind a vertex array", bindSomeVertexArray, 25},
        {"delete a vertex array", deleteVertexArray, 2},
        {"ask about an attribute", askAboutAttribute, 6, Step::Kind::question},
    };
}

}  // namespace soundness
