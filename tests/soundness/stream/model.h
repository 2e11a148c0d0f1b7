#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tests/soundness/stream/client_memory.h"
#include "tests/support/headless_egl.h"

// What the generator knows of GL's state: enough to make only calls whose outcome is defined.
// Nothing here depends on an answer of GL, names and addresses aside.
namespace soundness {

inline constexpr int kContexts = 3;  // two without lanes
inline constexpr int kAttributes = 5;
inline constexpr int kTextureUnits = 3;
inline constexpr int kUniformBindings = 3;
inline constexpr int kSurfaceSize = 48;

// As in GL, an object outlives its name for as long as something is bound to it.
template <class T>
using Ref = std::shared_ptr<T>;

struct Object {
    GLuint name = 0;  // differs from run to run
    int id = 0;       // stands for the name in the transcript
    bool deleted = false;
    std::array<uint64_t, kContexts> changed_at = {};  // by each context
};

// A change made in one context shows in the other only through a binding made after it.
template <class T>
struct Binding {
    Ref<T> object;
    uint64_t made_at = 0;
};

struct Indices {
    GLenum type;
    int count;
    int lowest;  // these two do not count restart indices
    int highest;
    bool has_restarts;
    size_t offset = 0;

    size_t size() const;
};

struct Mapping {
    std::span<uint8_t> bytes;
    GLbitfield access;
};

// Every byte of a buffer is defined, unless it is mapped.
struct Buffer : Object {
    size_t size = 0;
    std::optional<Indices> indices;  // a part that is known to hold small numbers
    std::optional<Mapping> mapping;
};

struct PixelFormat {
    GLenum internal;
    GLenum format;  // GL_NONE when compressed
    GLenum type;
    int size;  // of a pixel, or of a compressed block
};

// A texture with one level, or a renderbuffer. Every pixel is defined.
struct Image : Object {
    GLenum target = GL_RENDERBUFFER;
    PixelFormat format = {};
    bool immutable = false;
    int width = 0;
    int height = 0;
    int depth = 1;
};

struct Framebuffer : Object {
    Binding<Image> color;
};

struct Attribute {
    bool enabled = false;
    bool integer = false;
    int divisor = 0;
    size_t element_size = 0;
    size_t stride = 0;
    size_t offset = 0;
    // At most one of the two. Client memory is poisoned except during a draw.
    Binding<Buffer> buffer;
    Ref<ClientMemory> memory;
};

struct VertexArray : Object {
    std::array<Attribute, kAttributes> attributes;
    Binding<Buffer> elements;
};

struct Program : Object {
    GLenum texture_target = GL_NONE;    // of its sampler, if it has one
    std::array<int, 3> locations = {};  // of two float inputs and an integer one
    int texture_unit = 0;
    int block_binding = 0;
};

struct Query : Object {
    GLenum target = GL_NONE;  // until its first use
};

struct PixelStore {
    int alignment = 4;
    int row_length = 0;
    int skip_pixels = 0;
    int skip_rows = 0;
    int image_height = 0;
    int skip_images = 0;

    // From the pointer to the end of the last pixel. `depth` is 0 for a two-dimensional call.
    size_t extent(int pixel_size, int width, int height, int depth = 0) const;
};

struct UniformRange {
    Binding<Buffer> buffer;
    size_t end = 0;
};

struct Context {
    std::unique_ptr<TAVI::test::HeadlessContext> egl;  // null until its first use

    std::vector<Ref<VertexArray>> vertex_arrays;
    std::vector<Ref<Framebuffer>> framebuffers;
    std::vector<Ref<Query>> queries;

    std::map<GLenum, Binding<Buffer>> buffers;  // the element buffer is the vertex array's
    std::array<UniformRange, kUniformBindings> uniform_ranges;
    std::array<std::map<GLenum, Binding<Image>>, kTextureUnits> textures;
    int active_unit = 0;
    Ref<VertexArray> default_array = std::make_shared<VertexArray>();
    Ref<VertexArray> vertex_array = default_array;
    std::array<bool, kAttributes> constant_is_integer = {};
    Ref<Framebuffer> draw_framebuffer;
    Ref<Framebuffer> read_framebuffer;
    Binding<Program> program;
    std::map<GLenum, Ref<Query>> active_queries;
    PixelStore pack;
    PixelStore unpack;
    bool primitive_restart = false;
    bool scissor_test = false;
};

struct ShareGroup {
    std::vector<Ref<Buffer>> buffers;
    std::vector<Ref<Image>> textures;
    std::vector<Ref<Image>> renderbuffers;
    std::vector<Ref<Object>> samplers;
    // Mesa crashes when a program that one context has drawn with is linked or deleted in another.
    // So each context has its own, and the common one stays as it is.
    std::array<std::vector<Ref<Program>>, kContexts> own_programs;
    std::vector<Ref<Program>> common_programs;
    std::vector<GLsync> fences;
    std::vector<EGLSyncKHR> egl_fences;
    // Fences that others have waited on with the server, which their context destroys.
    std::array<std::vector<EGLSyncKHR>, kContexts> waited_egl_fences;
};

}  // namespace soundness
