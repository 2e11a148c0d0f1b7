/*
 * Answers the fake driver's program queries from lists that a test hands over, with no real
 * linking. The constructor of Programs installs handlers that read the object's members at each
 * call, link() swaps those members, and the destructor takes the handlers out. The handlers hold a
 * bare pointer to the object, so it cannot be copied and must outlive the calls that run in them.
 * No lock guards the lists, so link() must not overlap a query on another thread. The program name
 * is not looked at: all programs answer alike.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_driver.h"

namespace fake {

// An active attribute of a linked program.
struct Attribute {
    std::string name;
    GLenum type = GL_FLOAT_VEC4;
    GLint location = 0;
};

// An active uniform of a linked program. The elements of an array lie kStride locations apart.
struct Uniform {
    // An array of three at location 10 has its elements at 10, 15 and 20, so a location must be
    // asked for and cannot be had by counting up from the first.
    static constexpr GLint kStride = 5;
    std::string name;  // an array's ends in "[0]"
    GLenum type = GL_FLOAT;
    GLint size = 1;
    GLint location = 0;  // -1 in a block
};

// Has the driver answer every program query as for a program whose last link ended as `linked`
// says, with these active attributes and uniforms. Later calls change the answers from then on.
class Programs {
public:
    Programs() {
        on("glGetProgramiv", [this](Call& call) -> Bits {
            GLint& out = *call.arg<GLint*>(2);
            switch (call.arg<GLenum>(1)) {
                case GL_LINK_STATUS:
                    out = linked_ ? GL_TRUE : GL_FALSE;
                    break;
                case GL_ACTIVE_ATTRIBUTES:
                    out = static_cast<GLint>(attributes_.size());
                    break;
                case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH:
                    out = 0;
                    for (const Attribute& attribute : attributes_) {
                        // GL counts the terminating null in this length, hence the extra one; with
                        // no attributes the answer stays 0.
                        out = std::max(out, static_cast<GLint>(attribute.name.size() + 1));
                    }
                    break;
                case GL_ACTIVE_UNIFORMS:
                    out = static_cast<GLint>(uniforms_.size());
                    break;
                case GL_ACTIVE_UNIFORM_MAX_LENGTH:
                    out = 0;
                    for (const Uniform& uniform : uniforms_) {
                        out = std::max(out, static_cast<GLint>(uniform.name.size() + 1));
                    }
                    break;
                default:
                    break;
            }
            return 0;
        });
        on("glGetActiveAttrib", [this](Call& call) -> Bits {
            // An index past the end of the list makes at() throw, and no GL error is raised.
            const Attribute& attribute = attributes_.at(call.arg<GLuint>(1));
            return answerActive(call, attribute.name, 1, attribute.type);
        });
        on("glGetAttribLocation", [this](Call& call) -> Bits {
            for (const Attribute& attribute : attributes_) {
                if (attribute.name == call.arg<const char*>(1)) return attribute.location;
            }
            return static_cast<Bits>(-1);
        });
        on("glGetActiveUniform", [this](Call& call) -> Bits {
            const Uniform& uniform = uniforms_.at(call.arg<GLuint>(1));
            return answerActive(call, uniform.name, uniform.size, uniform.type);
        });
        on("glGetUniformLocation", [this](Call& call) -> Bits {
            const std::string_view asked = call.arg<const char*>(1);
            for (const Uniform& uniform : uniforms_) {
                // A uniform in a block has no location of its own, so asking for it ends in -1.
                if (uniform.location < 0) continue;
                std::string_view stem = uniform.name;
                if (asked == stem) return uniform.location;
                if (!stem.ends_with("[0]")) continue;
                stem.remove_suffix(3);
                // The index is compared as text, within the array's size. For "lights[0]" of size
                // 3 at location 10, "lights[2]" gives 20 and "lights[3]" gives -1.
                for (GLint at = 0; at < uniform.size; ++at) {
                    if (asked == std::string(stem) + "[" + std::to_string(at) + "]") {
                        return uniform.location + at * Uniform::kStride;
                    }
                }
            }
            return static_cast<Bits>(-1);
        });
    }
    ~Programs() {
        for (const char* name : {"glGetProgramiv", "glGetActiveAttrib", "glGetAttribLocation",
                                 "glGetActiveUniform", "glGetUniformLocation"}) {
            // An empty handler restores the driver's own behaviour. A handler left in place would
            // use this object after its end.
            on(name, {});
        }
    }
    Programs(const Programs&) = delete;
    Programs& operator=(const Programs&) = delete;

    // Replaces everything at once: leaving out the uniforms empties their list.
    void link(std::vector<Attribute> attributes, bool linked = true,
              std::vector<Uniform> uniforms = {}) {
        attributes_ = std::move(attributes);
        linked_ = linked;
        uniforms_ = std::move(uniforms);
    }

private:
    // glGetActiveAttrib and glGetActiveUniform, which answer alike: the name cut to the room given.
    static Bits answerActive(Call& call, const std::string& name, GLint size, GLenum type) {
        // The room includes the terminating null and must be at least 1, or the subtraction below
        // would wrap. With room 4 the name "color" is cut to "col" and the length reported is 3.
        const auto room = static_cast<size_t>(call.arg<GLsizei>(2));
        const size_t length = std::min(name.size(), room - 1);
        *call.arg<GLsizei*>(3) = static_cast<GLsizei>(length);
        *call.arg<GLint*>(4) = size;
        *call.arg<GLenum*>(5) = type;
        std::memcpy(call.arg<char*>(6), name.data(), length);
        call.arg<char*>(6)[length] = '\0';
        return 0;
    }

    std::vector<Attribute> attributes_;
    std::vector<Uniform> uniforms_;
    // Until link() is called, the link status reads GL_FALSE.
    bool linked_ = false;
};

}  // namespace fake
