#include "plugins/glt/client_arrays.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>

namespace TAVI::glt {
namespace {

using Array = GLTState::VA_PIPE;

// One array's share of a draw's block. It is laid out from element 0, so the draw keeps its
// arguments, but only the bytes that the draw reads are filled.
struct Share {
    const Array* array;
    ByteRange read;
    uint64_t offset;
};

uint64_t endOfElement(const Array& array, uint64_t element) {
    return element * array.eff_stride + array.element_size;
}

ElementRange elementsRead(const ArrayUse& use, GLuint divisor) {
    if (divisor == 0) return use.vertices;
    return {use.base_instance, uint64_t{use.base_instance} + (use.instances - 1) / divisor};
}

uint64_t alignCopy(uint64_t offset) {
    return (offset + kCopyAlignment - 1) & -kCopyAlignment;
}

}  // namespace

ArrayCopies::ArrayCopies(const GLTTLS& tls, std::span<const Array> arrays, HeapBlock heap)
    : gl_hooks_(tls.gl_hooks),
      array_buffer_(tls.state->arrayBuffer()),
      arrays_(arrays),
      heap_(std::move(heap)) {}

void ArrayCopies::point(const void* Array::*address) const {
    if (arrays_.empty()) return;
    const auto gl = [this]<class Entry>(Entry) { return Entry::cast(gl_hooks_[Entry::index]); };

    if (array_buffer_ != 0) gl(api::glBindBuffer())(GL_ARRAY_BUFFER, 0);
    for (const Array& array : arrays_) {
        if (array.integer) {
            gl(api::glVertexAttribIPointer())(array.index, array.size, array.type, array.stride,
                                              array.*address);
        } else {
            gl(api::glVertexAttribPointer())(array.index, array.size, array.type, array.normalized,
                                             array.stride, array.*address);
        }
    }
    if (array_buffer_ != 0) gl(api::glBindBuffer())(GL_ARRAY_BUFFER, array_buffer_);
}

bool hasClientArray(const GLTState& state, ReadBy rate) {
    for (uint32_t left = state.clientAttribs(); left != 0; left &= left - 1) {
        const int index = std::countr_zero(left);
        const bool by_instance = state.divisors[index] != 0;
        if (state.va[index].ptr && by_instance == (rate == ReadBy::instance)) return true;
    }
    return false;
}

std::optional<ArrayCopies> _do_host_pointer_copy(GLTTLS& tls, const ArrayUse& use) {
    const GLTState& state = *tls.state;
    std::array<Share, GLTState::kAttribCount> shares;
    size_t count = 0;
    // The block begins with the records. Elements number below 2^33 and strides below 2^12, so no
    // sum here can overflow.
    uint64_t size = std::popcount(state.clientAttribs()) * sizeof(Array);
    for (uint32_t left = state.clientAttribs(); left != 0; left &= left - 1) {
        const Array& array = state.va[std::countr_zero(left)];
        if (!array.ptr) continue;
        if (isStrayOffset(array.ptr)) return std::nullopt;

        const GLuint divisor = state.divisors[array.index];
        const auto [first, last] = elementsRead(use, divisor);
        const uint64_t offset = alignCopy(size);
        shares[count++] = {&array, {first * array.eff_stride, endOfElement(array, last)}, offset};
        size = offset + endOfElement(array, divisor ? last : std::max(last, use.last_promised));
    }
    if (count == 0) return ArrayCopies();

    std::optional<Block> block = reserve(*tls.worker, size);
    if (!block) return std::nullopt;
    auto* records = reinterpret_cast<Array*>(block->data);
    for (size_t i = 0; i < count; ++i) {
        std::byte* copy = block->data + shares[i].offset;
        copyRange(copy, shares[i].array->ptr, shares[i].read);
        (new (records + i) Array(*shares[i].array))->copy = copy;
    }
    return ArrayCopies(tls, {records, count}, std::move(block->heap));
}

void genVertexArrays(GLTTLS& tls, api::glGenVertexArrays::Function* driver, GLsizei n,
                     GLuint* arrays) {
    waited(tls, driver, n, arrays);
    tls.state->addVertexArrays(n, arrays);
}

GLuint createProgram(GLTTLS& tls, api::glCreateProgram::Function* driver) {
    const GLuint program = waited(tls, driver);
    tls.state->programs->add(program);
    return program;
}

void noteLink(GLTTLS& tls, GLuint program) {
    tls.state->programs->noteLink(
        program, tls.function<api::glIsProgram>(), tls.function<api::glGetProgramiv>(),
        tls.function<api::glGetActiveAttrib>(), tls.function<api::glGetAttribLocation>());
}

}  // namespace TAVI::glt
