// Programs: linking again, uniforms, uniform blocks and deletion.

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

// The vertex shader spells this number out twice, as the array's size and in `hash.x % 70u`, so
// the three have to change together.
constexpr int kSalts = 70;  // so many uvec4 are too long to travel inside a record
// `Block` holds two uvec4, which std140 packs into 2 * 16 bytes.
constexpr size_t kBlockSize = 32;
constexpr size_t kBlockAlignment = 256;  // the most that GL allows a driver to ask for
// An input's place in this list is also its index in `Program::locations`, with the integer input
// last.
constexpr const char* kInputs[] = {"first", "second", "whole"};

// Position and colour are a hash of every input, so any bytes make a visible triangle and any
// wrong bit makes another.
constexpr char kVertexShader[] = R"(
in vec4 first, second;
in uvec4 whole;
uniform uvec4 salts[70];
uniform vec4 tint;
uniform mat3x2 matrix;
uniform int number;
layout(std140) uniform Block { uvec4 block[2]; };
flat out uvec4 captured;
out vec4 color;

uvec4 stir(uvec4 hash, uvec4 bits) {
    hash = (hash ^ bits) * 2654435761u;
    return hash.yzwx + (hash >> 15);
}

void main() {
    uvec4 hash = uvec4(gl_VertexID, gl_InstanceID, number, VARIANT);
    hash = stir(stir(hash, floatBitsToUint(first)), floatBitsToUint(second));
    hash = stir(stir(hash, whole), floatBitsToUint(tint));
    hash = stir(hash, floatBitsToUint(vec4(matrix[0] + matrix[1], matrix[2])));
    hash = stir(stir(stir(hash, block[0]), block[1]), salts[hash.x % 70u]);
    captured = stir(stir(stir(hash, hash.zwxy), uvec4(1)), uvec4(2));
    color = vec4(captured >> 24) / 255.0;
    gl_Position = vec4(vec2(captured.xy & 255u) / 127.5 - 1.0, 0.0, 1.0);
    gl_PointSize = 3.0;
})";

// Without SAMPLER the colour passes straight through. With it, a colour from 0 to 1 becomes
// coordinates from -2 to 2, well outside the image, so the wrap modes matter too. `>> 24` leaves 0
// to 255, which the division turns into a value that eight bits hold exactly. The sampler says
// `highp` itself because GLSL ES gives 3D and array samplers no default precision.
constexpr char kFragmentShader[] = R"(
precision highp float;
in vec4 color;
out vec4 result;
#ifdef SAMPLER
uniform highp SAMPLER image;
#endif

void main() {
    result = color;
#ifdef SAMPLER
    uvec4 bits = floatBitsToUint(texture(image, PLACE(color * 4.0 - 2.0))) * 2654435761u;
    result = vec4((bits + bits.yzwx + bits.zwxy + bits.wxyz * 3u) >> 24) / 255.0;
#endif
})";

// PLACE cuts the shader's vec4 down to the coordinates that the sampler takes: two for a flat
// image, three where there is a depth, a layer or a direction. For GL_NONE nothing is defined, and
// the shader's `#ifdef` parts drop out.
std::string samplerDefinitions(GLenum target) {
    switch (target) {
        case GL_TEXTURE_2D:
            return "#define SAMPLER sampler2D\n#define PLACE vec2\n";
        case GL_TEXTURE_3D:
            return "#define SAMPLER sampler3D\n#define PLACE vec3\n";
        case GL_TEXTURE_2D_ARRAY:
            return "#define SAMPLER sampler2DArray\n#define PLACE vec3\n";
        case GL_TEXTURE_CUBE_MAP:
            return "#define SAMPLER samplerCube\n#define PLACE vec3\n";
        default:
            return "";
    }
}

// GL reads these strings up to a zero, which a string_view does not promise, so the copy gets one.
ClientMemory text(std::string_view characters) {
    std::vector<char> terminated(characters.begin(), characters.end());
    terminated.push_back('\0');
    return ClientMemory(terminated);
}

// The shader is deleted at once, and lives until it is detached.
Ref<Object> attachShader(Stream& s, const Ref<Program>& program, GLenum type,
                         const std::string& source) {
    // It joins no list of the share group, because it does not outlive the link it is made for:
    // the caller detaches it, and the driver can then free it.
    const auto shader = std::make_shared<Object>(CALL(glCreateShader, type), ++s.objects_made);
    {
        // GL copies the source during glShaderSource, so this memory may go before the compile.
        // The version line has to come first in a shader, ahead of the definitions that callers
        // put in front of their source.
        ClientMemory characters = text("#version 300 es\n" + source);
        CALL(glShaderSource, shader, 1, ClientMemory(std::vector{characters.bytes().data()}),
             nullptr);
    }
    CALL(glCompileShader, shader);
    CALL(glAttachShader, program, shader);
    CALL(glDeleteShader, shader);
    return shader;
}

// Builds the program from new shaders, whether or not it was linked before. Only `texture_target`
// carries over from an earlier link; the variant and the input locations are drawn again.
void link(Stream& s, const Ref<Program>& program) {
    // No newline is missing: the raw string that follows begins with one, which ends the
    // definition. VARIANT goes into the hash, so linking again can change what the same inputs
    // draw.
    const std::string variant = "#define VARIANT " + std::to_string(s.random.below(2));
    const Ref<Object> shaders[] = {
        attachShader(s, program, GL_VERTEX_SHADER, variant + kVertexShader),
        attachShader(s, program, GL_FRAGMENT_SHADER,
                     samplerDefinitions(program->texture_target) + kFragmentShader),
    };
    // The inputs take neighbouring locations and wrap around: from 4 they get 4, 0 and 1. They
    // stay distinct as long as there are no more inputs than attributes.
    const int first_location = s.random.below(kAttributes);
    for (size_t input = 0; input < std::size(kInputs); ++input) {
        program->locations[input] = (first_location + static_cast<int>(input)) % kAttributes;
        CALL(glBindAttribLocation, program, program->locations[input], text(kInputs[input]));
    }
    // Like the attribute locations above, the captured output counts only from the next link on,
    // so both are set before it.
    CALL(glTransformFeedbackVaryings, program, 1, ClientMemory(std::vector{+"captured"}),
         GL_INTERLEAVED_ATTRIBS);
    CALL(glLinkProgram, program);
    // The answer has to wait for the link to finish, so half of the links go on without that wait.
    if (s.random.oneIn(2)) {
        GLint linked = GL_FALSE;
        CALL(glGetProgramiv, program, GL_LINK_STATUS, &linked);
        s.transcript.expect("linked", linked);
    }
    for (const Ref<Object>& shader : shaders) CALL(glDetachShader, program, shader);
    // A successful link sets uniforms and block bindings back to zero, and prepareProgram relies
    // on these two fields to know which texture and buffer the next draw reads.
    program->texture_unit = 0;
    program->block_binding = 0;
    s.markChanged(*program);
}

// Fills the list before it chooses: with a count of 2, the first two calls each make and link a
// program, and later ones pick between them. The sampler's target is drawn once, here: none for
// one program in six, a flat texture for two in six.
Ref<Program> someProgramOf(Stream& s, std::vector<Ref<Program>>& live, size_t count) {
    if (live.size() == count) return s.random.among(live);
    Ref<Program> program = s.adopt(live, CALL(glCreateProgram));
    program->texture_target = s.random.among({GL_NONE, GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_3D,
                                              GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP});
    link(s, program);
    return program;
}

// Programs that are to be linked again or deleted are taken from here, not from the common ones.
Ref<Program> someOwnProgram(Stream& s) {
    return someProgramOf(s, s.shared.own_programs[s.current], 2);
}

// Each common one is linked in the context that first wants it, and used by all.
void useSomeProgram(Stream& s) {
    const size_t common = s.lanes.empty() ? 1 : kContexts;
    const Ref<Program> program =
        s.random.oneIn(3) ? someProgramOf(s, s.shared.common_programs, common) : someOwnProgram(s);
    CALL(glUseProgram, program);
    s.context().program = s.binding(program);
}

// It may be a deleted one.
Ref<Program> currentProgram(Stream& s) {
    // A binding that is no longer fresh is replaced, perhaps by one of another program. What comes
    // back is therefore the program in use, which is what the glUniform* calls of the callers act
    // on.
    if (!s.isFresh(s.context().program)) useSomeProgram(s);
    return s.context().program.object;
}

// Asked anew each time, since another link may move a uniform. It suits names that the program is
// sure to have; askUniformOf, some of whose names have no location, asks for itself.
GLint locate(Stream& s, const Ref<Program>& program, const std::string& uniform) {
    const GLint location = CALL(glGetUniformLocation, program, text(uniform));
    s.transcript.expect("found " + uniform, location >= 0);
    return location;
}

void setUniform(Stream& s) {
    const Ref<Program> program = currentProgram(s);
    // Marked up front, because each case below changes the program and returns.
    s.markChanged(*program);
    // Either one element or all from `first` to the end, so a call never reaches past the array:
    // from 50 it sets 1 or 20, and from 0 with all 70 it sends 1120 bytes.
    const int first = s.random.oneIn(2) ? 0 : s.random.below(kSalts);
    const int count = s.random.oneIn(2) ? kSalts - first : 1;
    // Six fill the three columns of two in `matrix`; `tint` takes the first four.
    std::vector<float> values(6);
    std::ranges::generate(values, [&] { return s.random.fraction(); });
    switch (s.random.below(5)) {
        case 0:
            return CALL(glUniform4uiv, locate(s, program, "salts[" + std::to_string(first) + "]"),
                        count, s.randomBytes(count * sizeof(GLuint[4])));
        case 1:
            return CALL(glUniformMatrix3x2fv, locate(s, program, "matrix"), 1, s.random.oneIn(2),
                        ClientMemory(values));
        case 2:
            return CALL(glUniform4f, locate(s, program, "tint"), values[0], values[1], values[2],
                        values[3]);
        case 3:
            // The shader looks only at the bits of `tint`, so any bytes will do as its floats.
            return CALL(glProgramUniform4fv, program, locate(s, program, "tint"), 1,
                        s.randomBytes(sizeof(GLfloat[4])));
        default:
            return CALL(glUniform1i, locate(s, program, "number"), s.random.below(500));
    }
}

// A program without a sampler always moves its block. The new unit or binding point is noted in
// the model, and prepareProgram sees to it before a draw that something readable is bound there.
void moveSamplerOrBlock(Stream& s) {
    const Ref<Program> program = currentProgram(s);
    s.markChanged(*program);
    if (program->texture_target != GL_NONE && s.random.oneIn(2)) {
        program->texture_unit = s.random.below(kTextureUnits);
        return CALL(glUniform1i, locate(s, program, "image"), program->texture_unit);
    }
    program->block_binding = s.random.below(kUniformBindings);
    CALL(glUniformBlockBinding, program, CALL(glGetUniformBlockIndex, program, text("Block")),
         program->block_binding);
}

void bindUniformRange(Stream& s, int index) {
    const Ref<Buffer> buffer = someBuffer(s, kBlockSize);
    size_t offset = 0;
    if (s.random.oneIn(2)) {
        CALL(glBindBufferBase, GL_UNIFORM_BUFFER, index, buffer);
    } else {
        offset = someOffset(s, *buffer, kBlockSize, kBlockAlignment);
        CALL(glBindBufferRange, GL_UNIFORM_BUFFER, index, buffer, offset, kBlockSize);
    }
    // The end covers just what the shader reads, even if the whole buffer is bound: 32 for
    // glBindBufferBase, 288 for a range at offset 256. prepareProgram later checks the buffer
    // against it.
    s.context().uniform_ranges[index] = {s.binding(buffer), offset + kBlockSize};
    // Both calls also bind the buffer to the general GL_UNIFORM_BUFFER target, so the model notes
    // it a second time.
    s.context().buffers[GL_UNIFORM_BUFFER] = s.binding(buffer);
}

// With fewer than two programs of its own, the context makes and links one just to delete it. If
// the program is in use, GL keeps it until another takes its place.
void deleteProgram(Stream& s) {
    const Ref<Program> program = someOwnProgram(s);
    CALL(glDeleteProgram, program);
    s.retire(s.shared.own_programs[s.current], program);
}

void askAboutProgram(Stream& s) {
    const Ref<Program> program = currentProgram(s);
    askViewport(s);
    // This holds for a deleted program too, since it is still in use; only the delete status tells
    // the difference.
    s.transcript.expect("is a program", CALL(glIsProgram, program));
    GLint value = -1;
    CALL(glGetProgramiv, program, GL_DELETE_STATUS, &value);
    s.transcript.expect("delete status", value == program->deleted);
    CALL(glGetUniformiv, program, locate(s, program, "number"), &value);
    // Recorded and not checked, as the model does not keep the values of uniforms.
    s.transcript.answer("uniform", value);
    s.transcript.expect(
        "location", CALL(glGetAttribLocation, program, text(kInputs[0])) == program->locations[0]);
}

// With `uniforms`: a uniform of a program asked in each way, into memory that ends where its values
// do, and what is left of the memory. Some of the names have no location, and some of the rooms
// given to glGetnUniform* are too small. The witness would count the driver's refusals as errors of
// its own, so they are answered here.
void askUniformOf(Stream& s, const Ref<Program>& program) {
    struct Uniform {
        std::string name;
        size_t values;
    };
    const Uniform uniform = s.random.among({
        Uniform{"number", 1}, Uniform{"tint", 4}, Uniform{"matrix", 6},
        Uniform{"salts[" + std::to_string(s.random.below(kSalts)) + "]", 4}, Uniform{"image", 1},
        Uniform{"block[1]", 4},  // in a block
    });
    // This is -1 for `block[1]`, because members of a uniform block have no location, and for
    // `image` in a program without a sampler.
    const GLint location = CALL(glGetUniformLocation, program, text(uniform.name));
    ClientMemory out(ClientMemory::Guarded{}, uniform.values * 4, s.random);
    // In bytes: exact, one value short, or far more than `out` holds. For `matrix` that is 24, 20
    // or 1000, and GL writes no more than the uniform's 24 even when told of 1000.
    const auto room = static_cast<GLsizei>(
        s.random.among({uniform.values * 4, uniform.values * 4 - 4, size_t{1000}}));
    // The getter is drawn without regard to the uniform's type, so a float is also asked for as an
    // integer and the other way round.
    switch (s.random.below(6)) {
        case 0:
            CALL(glGetUniformiv, program, location, out);
            break;
        case 1:
            CALL(glGetUniformfv, program, location, out);
            break;
        case 2:
            CALL(glGetUniformuiv, program, location, out);
            break;
        case 3:
            CALL(glGetnUniformiv, program, location, room, out);
            break;
        case 4:
            CALL(glGetnUniformfv, program, location, room, out);
            break;
        default:
            CALL(glGetnUniformuiv, program, location, room, out);
            break;
    }
    s.transcript.answer(uniform.name, out.bytes());
    // Read after each question, so that a refusal does not linger and pass for the error of a
    // later call.
    s.transcript.answer("error", CALL(glGetError));
}

void askUniforms(Stream& s) {
    const Ref<Program> program = s.random.oneIn(3) ? someOwnProgram(s) : currentProgram(s);
    // The witness stops listening only after the program is chosen, as choosing may make and link
    // one, whose errors should still count.
    CALL(glDebugMessageCallback, nullptr, nullptr);
    for (int i = s.random.between(1, 3); i > 0; --i) askUniformOf(s, program);
    s.witness.watchCurrentContext();
}

// A uniform set by a command of its own type or of another, and then the error: GL refuses another
// type or size, and more than one value of a uniform that is not an array.
void setUniformAndAskForTheError(Stream& s) {
    const Ref<Program> program = currentProgram(s);
    s.markChanged(*program);
    CALL(glDebugMessageCallback, nullptr, nullptr);
    // Eight, so that even the refused call with a count of 2 has two whole vec4 behind its
    // pointer.
    std::vector<float> values(8);
    std::ranges::generate(values, [&] { return s.random.fraction(); });
    const GLint tint = locate(s, program, "tint");
    const GLint matrix = locate(s, program, "matrix");
    // As a program that asks after each call does: the call is the only one that may have failed.
    s.transcript.answer("error before", CALL(glGetError));
    switch (s.random.below(8)) {
        case 0:
            CALL(glUniform4fv, tint, 1, ClientMemory(values));
            break;
        case 7:  // by its name, of the type of its uniform or of another
            s.random.oneIn(2) ? CALL(glProgramUniform4fv, program, tint, 1, ClientMemory(values))
                              : CALL(glProgramUniform4i, program, tint, 0, 1, 0, 1);
            break;
        case 6:  // a sampler's unit, beyond the driver's or negative, or one of its own
            if (program->texture_target == GL_NONE) {
                CALL(glUniform1i, -1, 0);
            } else if (s.random.oneIn(2)) {
                // Only a unit that GL accepts is noted. The refused ones below, -1 and 65536,
                // leave the sampler where it was, and so the model too.
                program->texture_unit = s.random.below(kTextureUnits);
                CALL(glUniform1iv, locate(s, program, "image"), 1,
                     ClientMemory(std::vector{program->texture_unit}));
            } else {
                CALL(glUniform1i, locate(s, program, "image"), s.random.among({-1, 0x10000}));
            }
            break;
        case 1:
            CALL(glUniform3f, tint, values[0], values[1], values[2]);
            break;
        case 2:
            CALL(glUniform4i, tint, 0, 1, 0, 1);
            break;
        case 3:
            CALL(glUniform4fv, tint, 2, ClientMemory(values));
            break;
        case 4:
            // GL ignores a location of -1 without an error, unlike the wrong sizes, types and
            // counts above.
            CALL(glUniform1f, -1, values[0]);
            break;
        default:
            CALL(glUniformMatrix3x2fv, matrix, 1, s.random.oneIn(2), ClientMemory(values));
            break;
    }
    s.transcript.answer("error", CALL(glGetError));
    s.witness.watchCurrentContext();
}

// A link that fails keeps the executable in use, and the driver refuses questions about its
// uniforms until a link succeeds again. Only this context uses the program, and only in between.
void failToRelink(Stream& s) {
    const Ref<Program> program = someOwnProgram(s);
    CALL(glDebugMessageCallback, nullptr, nullptr);
    // Asked once while the link is good, so the transcript holds answers from before, during and
    // after the failure.
    askUniformOf(s, program);
    const Ref<Object> shader = attachShader(s, program, GL_FRAGMENT_SHADER, "not a shader");
    // This fails because link() detached the earlier shaders, which leaves the broken one as the
    // only shader attached.
    CALL(glLinkProgram, program);
    // Starts as true, so a question that writes nothing fails the check below; link() starts from
    // false for the same reason.
    GLint linked = GL_TRUE;
    CALL(glGetProgramiv, program, GL_LINK_STATUS, &linked);
    s.transcript.expect("failed to link", !linked);
    // Left attached, the broken shader would make the link below fail as well.
    CALL(glDetachShader, program, shader);
    for (int i = s.random.between(1, 3); i > 0; --i) askUniformOf(s, program);
    link(s, program);
    askUniformOf(s, program);
    s.witness.watchCurrentContext();
}

}  // namespace

std::vector<Step> uniformSteps(const Stream& s) {
    if (!s.has("uniforms")) return {};
    return {
        {"ask for uniforms", askUniforms, 20, Step::Kind::question},
        {"set a uniform and ask for the error", setUniformAndAskForTheError, 10},
        {"fail to link again", failToRelink, 1},
    };
}

// Makes a draw with the current program defined: its sampler gets a fresh texture that is not
// being drawn to, and its block a buffer with enough readable bytes. The program is settled first,
// since its fields say which unit and binding point to look at.
const Program& prepareProgram(Stream& s, const Ref<Image>& draw_target) {
    // The reference stays good after the temporary Ref is gone, because the context's binding
    // holds the program too.
    const Program& program = *currentProgram(s);
    if (const GLenum target = program.texture_target; target != GL_NONE) {
        const Binding<Image>& bound = s.context().textures[program.texture_unit][target];
        // Reading a texture while drawing into it is undefined in GL, so the draw target is
        // swapped for another texture even if its binding is fresh.
        if (!s.isFresh(bound) || bound.object == draw_target) {
            const auto suits = [&](const Image& texture) { return &texture != draw_target.get(); };
            bindTexture(s, program.texture_unit, target, someTexture(s, target, suits));
        }
    }
    const UniformRange& range = s.context().uniform_ranges[program.block_binding];
    if (!canRead(s, range.buffer, range.end)) bindUniformRange(s, program.block_binding);
    return program;
}

std::vector<Step> programSteps() {
    const auto bindBlock = [](Stream& s) { bindUniformRange(s, s.random.below(kUniformBindings)); };
    // The driver needs as long for a link as for a thousand other steps.
    const auto renew = [](Stream& s) {
        // Half of these steps do nothing, which brings a weight of 2 down to one half each for
        // linking and deleting.
        if (s.random.oneIn(2)) s.random.oneIn(2) ? link(s, someOwnProgram(s)) : deleteProgram(s);
    };
    return {
        {"use a program", useSomeProgram, 25},
        {"set a uniform", setUniform, 70},
        {"move a sampler or a block", moveSamplerOrBlock, 10},
        {"bind a uniform buffer", bindBlock, 15},
        {"link again or delete a program", renew, 2},
        {"ask about the program", askAboutProgram, 3, Step::Kind::question},
    };
}

}  // namespace soundness
