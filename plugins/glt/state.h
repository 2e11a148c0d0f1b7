#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

#include "plugins/glt/mapping.h"
#include "plugins/glt/names.h"
#include "tables/khronos.h"
#include "tables/pixel_formats.h"
#include "tables/program_inputs.h"

// What the application thread must know of a context to decide, without asking the worker, which
// memory a call reads. Kept in both modes by the thread that has the context current; the worker
// never reads it.
//
// A call that GL rejects changes nothing here. Where that depends on the driver, the state is
// marked as doubtful, and the calls that depend on it wait.
struct GLTState {
    static constexpr GLuint kAttribCount = 32;

    // A generic attribute array in client memory.
    struct VA_PIPE {
        GLuint index = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        bool integer = false;
        GLsizei stride = 0;
        const void* ptr = nullptr;
        uint32_t eff_stride = 0;
        uint32_t element_size = 0;
        const void* copy = nullptr;  // set only in the snapshot that a queued draw holds
    };

    // Besides a name or 0, a binding can hold a buffer whose name was deleted, or be doubtful: a
    // buffer or none, which only the driver knows.
    static constexpr GLuint kNamelessBuffer = UINT32_MAX;
    static constexpr GLuint kDoubtfulBuffer = UINT32_MAX - 1;
    static bool isBuffer(GLuint binding) { return binding != 0 && binding != kDoubtfulBuffer; }

    GLuint arrayBuffer() const { return bound_buffers[kArray].name; }
    GLuint elementBuffer() const { return bound_buffers[kElementArray].name; }
    GLuint unpackBuffer() const { return bound_buffers[kPixelUnpack].name; }
    // The name under which the buffer at the target can be bound again, or 0: for none, for one
    // whose name is not sure, and for an unknown target.
    GLuint namedBufferAt(GLenum target) const;

    // Empty where the driver does not look at the list either.
    std::span<const GLuint> names(GLsizei n, const GLuint* list) const;

    void bindTexture(GLuint texture) { noteBind(taken->textures, texture); }
    void deleteTextures(GLsizei n, const GLuint* list) { taken->textures.remove(names(n, list)); }

    void bindBuffer(GLenum target, GLuint buffer);
    void bindIndexedBuffer(GLenum target, GLuint buffer);
    void deleteBuffers(GLsizei n, const GLuint* buffers);

    // The mapping of the name bound at a target. Unless `sure`, the binding is older than the
    // mapping, and the name may have gone from the bound buffer to the mapped one in between.
    struct BoundMapping {
        GLuint name = 0;  // 0 when the binding has no name
        TAVI::glt::Mapping mapping;
        bool sure = false;
    };
    BoundMapping mappingAt(GLenum target) const;

    // Null, after an error line, when no mapping can begin.
    TAVI::glt::Mapping map_buffer(GLenum target, GLintptr offset, GLsizeiptr length,
                                  GLbitfield access, bool range);
    // Forgets the mapping that was found; without one, only logs why.
    void unmap_buffer(const BoundMapping& found);

    void bindFramebuffer(GLenum target, GLuint name);
    void deleteFramebuffers(GLsizei n, const GLuint* framebuffers);

    void setCapability(GLenum cap, bool enabled) {
        if (cap == GL_PRIMITIVE_RESTART_FIXED_INDEX) primitive_restart = enabled;
        if (cap == GL_DEBUG_OUTPUT_SYNCHRONOUS) debug_synchronous = enabled;
    }
    // Its messages must reach the callback before the call that raised them returns.
    bool hasSynchronousDebugCallback() const { return debug_synchronous && debug_callback; }

    void addVertexArrays(GLsizei n, const GLuint* arrays);
    void bindVertexArray(GLuint array);
    void deleteVertexArrays(GLsizei n, const GLuint* arrays);

    // The enabled attributes that are, or may be, in client memory, and that the current program
    // may read. Another context can relink the program meanwhile, so a draw takes this once.
    uint32_t clientAttribs() const { return enabled_attribs & ~buffered_attribs & attribsRead(); }
    // Every attribute where a pipeline may supply the vertex stage, or where the program in use is
    // not known.
    uint32_t attribsRead() const {
        const uint64_t read =
            program ? program->attribs_read.load(std::memory_order_relaxed) : TAVI::kEveryAttrib;
        return static_cast<uint32_t>(read);  // no record is kept beyond
    }
    // Otherwise a draw from client memory is made with the application's own arrays: one that the
    // program does not read may point at memory long freed.
    bool knowsAttribsRead() const { return program != nullptr; }

    // GL refuses a change of program while transform feedback is active and not paused: once a
    // feedback has been begun or resumed, until it ends or pauses, the program in use is not known.
    void useProgram(GLuint name) { programs->use(program, feedback_may_run ? 0 : name); }
    void deleteProgram(GLuint name) const { programs->remove(name); }

    void enableAttrib(GLuint index, bool enabled);
    void setAttribPointer(const VA_PIPE& array);
    void setAttribDivisor(GLuint index, GLuint divisor);
    // For the calls that set an attribute's format and binding apart from each other.
    void separateAttribFormat();

    // These three and the element buffer are those of the bound vertex array.
    uint32_t enabled_attribs = 0;
    uint32_t buffered_attribs = 0;
    uint32_t doubtful_attribs = 0;

    bool has_context = false;
    bool gles1 = true;
    // Asked for GLES 3 or later, which has every unpack value and the restart index. A context
    // asked for less may still be given them, so where they matter, neither answer is sure.
    bool gles3 = false;
    bool primitive_restart = false;
    bool debug_synchronous = false;
    bool debug_callback = false;
    GLuint framebuffer = 0;  // the draw binding
    TAVI::UnpackState unpack;
    std::shared_ptr<TAVI::glt::MappingTable> mapped = std::make_shared<TAVI::glt::MappingTable>();
    std::shared_ptr<TAVI::glt::SharedNames> taken = std::make_shared<TAVI::glt::SharedNames>();
    std::shared_ptr<TAVI::ProgramTable> programs = std::make_shared<TAVI::ProgramTable>();
    TAVI::ProgramTable::Record program;  // of a known, linked current program other than 0
    bool feedback_may_run = false;       // transform feedback may be active and not paused
    bool bind_may_take_name = false;     // the bind just noted may take a name

    // Of the default vertex array, the only one for which every driver takes client memory.
    std::array<VA_PIPE, kAttribCount> va;
    std::array<GLuint, kAttribCount> divisors = {};

private:
    enum : size_t { kArray = 0, kElementArray = 1, kPixelUnpack = 3, kTargetCount = 13 };

    // A name, and the count of its deletions when it was bound.
    struct BufferBinding {
        GLuint name = 0;
        uint32_t deletions = 0;
    };

    // A vertex array while it is not bound. A new one has nothing in client memory.
    struct SavedVertexArray {
        BufferBinding element_buffer;
        uint32_t enabled_attribs = 0;
        uint32_t buffered_attribs = UINT32_MAX;
        uint32_t doubtful_attribs = 0;
    };

    // Null for an unknown target.
    const BufferBinding* binding(GLenum target) const;
    // Whether it holds a buffer under a name, sure or not.
    static bool hasName(const BufferBinding* bound);
    BufferBinding* binding(GLenum target) {
        return const_cast<BufferBinding*>(std::as_const(*this).binding(target));
    }
    void bind(BufferBinding& bound, GLuint buffer) {
        bound = {buffer, taken->buffer_deletions.of(buffer)};
    }
    bool namesItsBuffer(const BufferBinding& bound) const {
        return bound.deletions == taken->buffer_deletions.of(bound.name);
    }
    void forgetBuffer(GLuint buffer);
    void noteBind(TAVI::glt::TakenNames& kind, GLuint name) {
        if (kind.add(name)) bind_may_take_name = true;
    }

    std::array<BufferBinding, kTargetCount> bound_buffers = {};
    GLuint vertex_array = 0;
    bool default_array_separated = false;
    std::unordered_map<GLuint, SavedVertexArray> vertex_arrays;
};
