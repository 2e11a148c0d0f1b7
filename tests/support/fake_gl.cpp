// The GL half of the fake driver: object names, buffer storage, limits and the error flag.

#include <algorithm>
#include <cstring>
#include <utility>

#include "tests/support/fake_internal.h"

namespace fake {
namespace {

using test::toBits;

// The flag chooses between the share group's pools and the context's own. Both forms of the noun
// are spelled out because adding an "s" would not give "Queries".
struct Kind {
    std::string_view singular;
    std::string_view plural;
    bool shared;
};

constexpr Kind kKinds[] = {
    {"Buffer", "Buffers", true},
    {"Texture", "Textures", true},
    {"Renderbuffer", "Renderbuffers", true},
    {"Sampler", "Samplers", true},
    {"Framebuffer", "Framebuffers", false},
    {"Query", "Queries", false},
    {"VertexArray", "VertexArrays", false},
    {"TransformFeedback", "TransformFeedbacks", false},
    {"ProgramPipeline", "ProgramPipelines", false},
};

// Lets an extension function share the behaviour of the core one: glGenVertexArraysOES is handled
// as glGenVertexArrays.
std::string_view withoutSuffix(std::string_view name) {
    if (name.ends_with("OES") || name.ends_with("EXT")) name.remove_suffix(3);
    return name;
}

// The noun must be all that remains after the verb. Thus "glGenBuffers" is "glGen" with "Buffers",
// while "glGenerateMipmap" leaves "erateMipmap" and matches no kind.
bool isNamed(std::string_view name, std::string_view verb, std::string_view noun) {
    return name.starts_with(verb) && name.substr(verb.size()) == noun;
}

std::optional<Bits> behaveAsNames(Context& context, std::string_view name, const Call& call) {
    for (const Kind& kind : kKinds) {
        // Looking up a pool creates it when absent, so this runs only once the function is known
        // to concern the kind.
        const auto pool = [&]() -> NamePool& {
            return (kind.shared ? context.group->names : context.names)[kind.singular];
        };
        if (isNamed(name, "glIs", kind.singular)) return pool().has(call.arg<GLuint>(0));
        const bool generates = isNamed(name, "glGen", kind.plural);
        if (!generates && !isNamed(name, "glDelete", kind.plural)) continue;

        // A negative count raises the error and then makes the loop below run zero times.
        if (call.arg<GLsizei>(0) < 0) context.error = GL_INVALID_VALUE;
        GLuint* names = call.arg<GLuint*>(1);
        for (GLsizei i = 0; names && i < call.arg<GLsizei>(0); ++i) {
            // The cast to void gives both branches the same type. Deleting zero or a name that is
            // not live changes nothing, as free() ignores it.
            generates ? void(names[i] = pool().take()) : pool().free(names[i]);
        }
        return 0;
    }

    // Shaders and programs draw on one pool, since GL gives them a single name space. The prefix
    // test also takes in glCreateShaderProgramv.
    NamePool& programs = context.group->names["Program"];
    if (name.starts_with("glCreateShader") || name == "glCreateProgram") return programs.take();
    if (name == "glIsShader" || name == "glIsProgram") return programs.has(call.arg<GLuint>(0));
    if (name == "glDeleteShader" || name == "glDeleteProgram") programs.free(call.arg<GLuint>(0));
    return std::nullopt;
}

// The bytes of the buffer bound to the call's target; null, with an error raised, when there is no
// such range.
uint8_t* bufferRange(Context& context, const Call& call, Bits offset, Bits size) {
    std::vector<uint8_t>& bytes = context.group->buffers[context.bound_buffers[call.args[0]]];
    // Subtracting avoids the overflow that offset + size could have. With 100 bytes, offset 90 and
    // size 20 fail because only 10 bytes remain. An offset equal to the length fails even for size
    // zero.
    if (offset < bytes.size() && size <= bytes.size() - offset) return &bytes[offset];
    context.error = GL_INVALID_VALUE;
    return nullptr;
}

std::optional<Bits> behaveAsBuffers(Context& context, std::string_view name, const Call& call) {
    constexpr Bits kLargestBuffer = 1 << 28;
    const std::vector<Bits>& args = call.args;
    if (name == "glBindBuffer") {
        // Bindings belong to the context but storage to the share group, so two sharing contexts
        // that bind the same name reach the same bytes.
        context.bound_buffers[args[0]] = args[1];
    } else if (name == "glBufferData" && args[1] > kLargestBuffer) {
        // A negative size, taken as Bits, also exceeds the limit, so both cases arrive here and
        // the sign picks the error.
        context.error = call.arg<GLsizeiptr>(1) < 0 ? GL_INVALID_VALUE : GL_OUT_OF_MEMORY;
    } else if (name == "glBufferData") {
        std::vector<uint8_t>& bytes = context.group->buffers[context.bound_buffers[args[0]]];
        // The storage is replaced and zeroed, so pointers from earlier mappings must not be used
        // after this. Without source data the zeros stay.
        bytes.assign(args[1], 0);
        if (args[2]) std::copy_n(call.arg<uint8_t*>(2), args[1], bytes.begin());
    } else if (name == "glBufferSubData") {
        uint8_t* bytes = bufferRange(context, call, args[1], args[2]);
        if (bytes && args[3]) std::memcpy(bytes, call.arg<void*>(3), args[2]);
    } else if (name == "glMapBufferRange") {
        // The pointer leads straight into the storage, so writes through it take effect at once
        // and unmapping has nothing to copy.
        return toBits(bufferRange(context, call, args[1], args[2]));
    } else if (name == "glMapBuffer") {
        // Size zero asks only that the buffer is not empty; an empty one gives null and an error.
        return toBits(bufferRange(context, call, 0, 0));
    } else if (name == "glUnmapBuffer") {
        return GL_TRUE;
    }
    return std::nullopt;
}

GLint integerState(const Context& context, GLenum name) {
    switch (name) {
        case GL_MAJOR_VERSION:
            return context.version;
        case GL_MINOR_VERSION:
            return 2;
        case GL_MAX_VERTEX_ATTRIBS:
        case GL_MAX_VERTEX_ATTRIB_BINDINGS:
            return 16;
        case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS:
        case GL_MAX_UNIFORM_BUFFER_BINDINGS:
            return 32;
        case GL_MAX_TEXTURE_UNITS:
        case GL_MAX_DRAW_BUFFERS:
        case GL_MAX_COLOR_ATTACHMENTS:
        case GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS:
        case GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS:
        case GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS:
            return 4;
        case GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT:
            return 256;
        // A name not listed reads as zero, and no error is raised.
        default:
            return 0;
    }
}

const char* stringState(const Context& context, GLenum name) {
    if (name != GL_VERSION) return name == GL_EXTENSIONS ? "" : "fake";
    if (context.version < 2) return "OpenGL ES-CM 1.1";
    return context.version == 2 ? "OpenGL ES 2.0" : "OpenGL ES 3.2";
}

}  // namespace

GLuint NamePool::take() {
    // A new number is made only when no freed one waits. The first two calls give 1000 and 1001;
    // after 1000 is freed, the next call gives 1000 again.
    if (freed_.empty()) freed_.push_back(next_++);
    const GLuint name = freed_.back();
    freed_.pop_back();
    live_.insert(name);
    return name;
}

void NamePool::free(GLuint name) {
    // Only a live name goes back on the list. Without this check a name freed twice would later be
    // given to two objects.
    if (live_.erase(name) != 0) freed_.push_back(name);
}

std::optional<Bits> behaveAsGl(Objects& objects, const Call& call) {
    Context* context = currentContext(objects);
    if (!context) return std::nullopt;

    const std::string_view name = withoutSuffix(call.name);
    // The context keeps one error, the latest, and reading it clears it.
    if (name == "glGetError") return std::exchange(context->error, GL_NO_ERROR);
    if (name == "glGetString") return toBits(stringState(*context, call.args[0]));
    if (name == "glGetIntegerv") *call.arg<GLint*>(1) = integerState(*context, call.args[0]);
    if (name == "glCheckFramebufferStatus") return GL_FRAMEBUFFER_COMPLETE;
    if (name.starts_with("glFenceSync")) return objects.newHandle();
    if (name.starts_with("glClientWaitSync")) return GL_ALREADY_SIGNALED;
    // The optional is tested, not its value, so an answer of zero still counts as handled and does
    // not go on to the buffers.
    if (const auto result = behaveAsNames(*context, name, call)) return result;
    return behaveAsBuffers(*context, name, call);
}

}  // namespace fake
