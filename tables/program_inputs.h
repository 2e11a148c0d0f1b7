#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tables/khronos.h"

// What the application threads know of a linked program: which attribute arrays it reads, and how
// many values each uniform location holds. A driver fetches an enabled array only for the
// attributes that the current program's vertex stage consumes, so memory behind any other array
// need not be readable at all.
namespace TAVI {

// A bit for each attribute location below 32, and bit 32 for every location beyond.
inline constexpr uint64_t kEveryAttrib = UINT64_MAX;

constexpr uint64_t attribBit(uint64_t location) {
    return uint64_t{1} << std::min<uint64_t>(location, 32);
}

// The consecutive locations that one attribute of a type takes: one for each matrix column.
constexpr uint32_t locationsOf(GLenum type) {
    switch (type) {
        case GL_FLOAT_MAT2:
        case GL_FLOAT_MAT2x3:
        case GL_FLOAT_MAT2x4:
            return 2;
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT3x2:
        case GL_FLOAT_MAT3x4:
            return 3;
        case GL_FLOAT_MAT4:
        case GL_FLOAT_MAT4x2:
        case GL_FLOAT_MAT4x3:
            return 4;
        default:
            return 1;
    }
}

// One active attribute or uniform of a program, as glGetActiveAttrib or glGetActiveUniform, which
// `get_active` is, answers it. Its name, in `name`, which has room for the longest, is terminated;
// it is empty where the answer cannot be read.
struct ActiveVariable {
    std::string_view name;
    GLint size = 0;
    GLenum type = GL_NONE;
};

template <class GetActive>
ActiveVariable activeVariable(GLuint program, GLint index, GetActive get_active,
                              std::vector<GLchar>& name) {
    const auto room = static_cast<GLsizei>(name.size() - 1);
    GLsizei length = 0;
    ActiveVariable variable;
    get_active(program, static_cast<GLuint>(index), room, &length, &variable.size, &variable.type,
               name.data());
    if (length <= 0 || length > room || variable.size < 1) return {};
    name[static_cast<size_t>(length)] = '\0';
    variable.name = {name.data(), static_cast<size_t>(length)};
    return variable;
}

// Asks the driver for the locations of a program's active attributes. `program` must have linked
// successfully, so that none of these calls raises an error. Whatever answer cannot be read as a
// location gives kEveryAttrib, which copies as if every array were read.
template <class GetProgramiv, class GetActiveAttrib, class GetAttribLocation>
uint64_t attribsRead(GLuint program, GetProgramiv get_programiv, GetActiveAttrib get_active_attrib,
                     GetAttribLocation get_attrib_location) {
    GLint count = -1;
    GLint longest = 0;
    get_programiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    get_programiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    if (count < 0 || (count > 0 && longest <= 1)) return kEveryAttrib;

    std::vector<GLchar> name(static_cast<size_t>(longest) + 1);
    uint64_t read = 0;
    for (GLint i = 0; i < count; ++i) {
        const ActiveVariable attrib = activeVariable(program, i, get_active_attrib, name);
        if (attrib.name.empty()) return kEveryAttrib;
        // Built-in inputs such as gl_VertexID come from no array.
        if (attrib.name.starts_with("gl_")) continue;
        const GLint location = get_attrib_location(program, name.data());
        if (location < 0) return kEveryAttrib;
        const uint64_t end =
            uint64_t{static_cast<uint32_t>(location)} +
            uint64_t{locationsOf(attrib.type)} * static_cast<uint32_t>(attrib.size);
        for (uint64_t at = static_cast<uint32_t>(location); at < std::min<uint64_t>(end, 33);
             ++at) {
            read |= attribBit(at);
        }
    }
    return read;
}

constexpr bool isSampler(GLenum type) {
    switch (type) {
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_2D_SHADOW:
        case GL_SAMPLER_2D_ARRAY:
        case GL_SAMPLER_2D_ARRAY_SHADOW:
        case GL_SAMPLER_CUBE_SHADOW:
        case GL_SAMPLER_2D_MULTISAMPLE:
        case GL_SAMPLER_2D_MULTISAMPLE_ARRAY:
        case GL_SAMPLER_BUFFER:
        case GL_SAMPLER_CUBE_MAP_ARRAY:
        case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
        case GL_SAMPLER_EXTERNAL_OES:
        case GL_INT_SAMPLER_2D:
        case GL_INT_SAMPLER_3D:
        case GL_INT_SAMPLER_CUBE:
        case GL_INT_SAMPLER_2D_ARRAY:
        case GL_INT_SAMPLER_2D_MULTISAMPLE:
        case GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY:
        case GL_INT_SAMPLER_BUFFER:
        case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
        case GL_UNSIGNED_INT_SAMPLER_2D:
        case GL_UNSIGNED_INT_SAMPLER_3D:
        case GL_UNSIGNED_INT_SAMPLER_CUBE:
        case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
        case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY:
        case GL_UNSIGNED_INT_SAMPLER_BUFFER:
        case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
            return true;
        default:
            return false;
    }
}

constexpr bool isImage(GLenum type) {
    switch (type) {
        case GL_IMAGE_2D:
        case GL_IMAGE_3D:
        case GL_IMAGE_CUBE:
        case GL_IMAGE_2D_ARRAY:
        case GL_IMAGE_BUFFER:
        case GL_IMAGE_CUBE_MAP_ARRAY:
        case GL_INT_IMAGE_2D:
        case GL_INT_IMAGE_3D:
        case GL_INT_IMAGE_CUBE:
        case GL_INT_IMAGE_2D_ARRAY:
        case GL_INT_IMAGE_BUFFER:
        case GL_INT_IMAGE_CUBE_MAP_ARRAY:
        case GL_UNSIGNED_INT_IMAGE_2D:
        case GL_UNSIGNED_INT_IMAGE_3D:
        case GL_UNSIGNED_INT_IMAGE_CUBE:
        case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        case GL_UNSIGNED_INT_IMAGE_BUFFER:
        case GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY:
            return true;
        default:
            return false;
    }
}

// The most values that glGetUniform* writes for any uniform, those of a mat4.
inline constexpr uint32_t kMostUniformValues = 16;

// How many values glGetUniform* writes for one element of a uniform of a type: its components, and
// all of a matrix's. 0 for a type that is not known here, such as one of an extension.
constexpr uint32_t uniformValuesOf(GLenum type) {
    switch (type) {
        case GL_FLOAT:
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_BOOL:
            return 1;
        case GL_FLOAT_VEC2:
        case GL_INT_VEC2:
        case GL_UNSIGNED_INT_VEC2:
        case GL_BOOL_VEC2:
            return 2;
        case GL_FLOAT_VEC3:
        case GL_INT_VEC3:
        case GL_UNSIGNED_INT_VEC3:
        case GL_BOOL_VEC3:
            return 3;
        case GL_FLOAT_VEC4:
        case GL_INT_VEC4:
        case GL_UNSIGNED_INT_VEC4:
        case GL_BOOL_VEC4:
        case GL_FLOAT_MAT2:
            return 4;
        case GL_FLOAT_MAT2x3:
        case GL_FLOAT_MAT3x2:
            return 6;
        case GL_FLOAT_MAT2x4:
        case GL_FLOAT_MAT4x2:
            return 8;
        case GL_FLOAT_MAT3:
            return 9;
        case GL_FLOAT_MAT3x4:
        case GL_FLOAT_MAT4x3:
            return 12;
        case GL_FLOAT_MAT4:
            return 16;
        default:
            // A sampler or an image answers its unit.
            return isSampler(type) || isImage(type) ? 1 : 0;
    }
}

// What is known of one uniform location of a program's executable.
struct UniformAt {
    GLenum type = GL_NONE;  // none where the location is not known
    uint8_t values = 0;     // that glGetUniform* writes for it: 0 where not known
    bool in_array = false;  // the location is an element of an array, which a count may go past
    bool linked = false;    // the program's last link succeeded
};

// Each uniform location, by location. Locations and array elements beyond these bounds stay
// unknown, which keeps the work of a link small.
using UniformValues = std::vector<UniformAt>;
inline constexpr GLint kMostUniformLocations = 4096;
inline constexpr GLint kMostUniformElements = 64;

// Asks the driver for the values of each location of a program's active uniforms. `program` must
// have linked successfully, so that none of these calls raises an error. Each element of an array
// is looked up by its name: GL does not promise that they lie at consecutive locations. A uniform
// of a block has no location.
template <class GetProgramiv, class GetActiveUniform, class GetUniformLocation>
UniformValues uniformValues(GLuint program, GetProgramiv get_programiv,
                            GetActiveUniform get_active_uniform,
                            GetUniformLocation get_uniform_location) {
    GLint count = -1;
    GLint longest = 0;
    get_programiv(program, GL_ACTIVE_UNIFORMS, &count);
    get_programiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    if (count <= 0 || longest <= 1) return {};

    std::vector<GLchar> name(static_cast<size_t>(longest) + 1);
    UniformValues values;
    const auto note = [&](const char* element, const ActiveVariable& uniform, uint32_t each) {
        const GLint location = get_uniform_location(program, element);
        if (location < 0 || location >= kMostUniformLocations) return;
        if (values.size() <= static_cast<size_t>(location)) values.resize(location + 1);
        values[location] = {uniform.type, static_cast<uint8_t>(each), uniform.name.ends_with("[0]"),
                            true};
    };
    std::string element;
    for (GLint i = 0; i < count; ++i) {
        const ActiveVariable uniform = activeVariable(program, i, get_active_uniform, name);
        const uint32_t each = uniformValuesOf(uniform.type);
        if (uniform.name.empty() || each == 0) continue;
        note(name.data(), uniform, each);
        // An array's name ends in its first element's index.
        if (uniform.size == 1 || !uniform.name.ends_with("[0]")) continue;
        const std::string_view stem = uniform.name.substr(0, uniform.name.size() - 3);
        for (GLint at = 1; at < std::min(uniform.size, kMostUniformElements); ++at) {
            element.assign(stem).append("[").append(std::to_string(at)).append("]");
            note(element.c_str(), uniform, each);
        }
    }
    return values;
}

// What the application threads of a share group know of one program.
struct ProgramRecord {
    explicit ProgramRecord(GLuint program) : name(program) {}

    const GLuint name;
    std::atomic<bool> linked = false;   // by the last link
    std::atomic<bool> deleted = false;  // it lasts while some context uses it
    // The attribute arrays that the executable of the last successful link reads. That executable
    // stays in use where the program is current while a later link fails.
    std::atomic<uint64_t> attribs_read = kEveryAttrib;
    // The uniforms of that executable, which the table's lock guards. None are known while the
    // last link has failed: a driver may answer from the executable or refuse.
    UniformValues uniform_values;
};

// What uniformValuesAt last answered one thread, kept by that thread. It holds until any table
// changes what it would answer.
struct UniformValuesSeen {
    uint64_t changes = 0;  // none are 0
    const void* table = nullptr;
    GLuint program = 0;
    GLint location = 0;
    UniformAt uniform;
};

// The programs that the application threads of a share group made, deleted ones included while a
// context of the group uses them. For any thread.
class ProgramTable {
public:
    using Record = std::shared_ptr<ProgramRecord>;

    ProgramTable() = default;
    ProgramTable(const ProgramTable&) = delete;
    ProgramTable& operator=(const ProgramTable&) = delete;
    // Another table may come at the same address.
    ~ProgramTable() { changed(); }

    // A name that the driver hands out again belongs to a new program: the old one is gone.
    void add(GLuint program) {
        const std::lock_guard lock(mutex_);
        if (program != 0)
            programs_.insert_or_assign(program, std::make_shared<ProgramRecord>(program));
        changed();
    }

    // Null for a name that was never made here.
    Record find(GLuint program) const {
        const std::lock_guard lock(mutex_);
        const auto found = programs_.find(program);
        return found != programs_.end() ? found->second : nullptr;
    }

    void remove(GLuint program) {
        const std::lock_guard lock(mutex_);
        const auto found = programs_.find(program);
        if (found == programs_.end()) return;
        found->second->deleted = true;
        if (found->second.use_count() == 1) programs_.erase(found);
        changed();
    }

    // Follows a glUseProgram in a context whose program is `current`. GL refuses a program whose
    // last link failed and keeps the one in use: the answer is then false, and `current` stays.
    // Otherwise `current` becomes the program, or null where only the driver knows what is in use:
    // for a program not made here, for a deleted one, which may still be in use, and for 0, where a
    // pipeline may supply the stages.
    bool use(Record& current, GLuint program) {
        Record found = program != 0 ? find(program) : nullptr;
        if (found && !found->deleted && !found->linked) return false;
        leave(current);
        if (found && !found->deleted) current = std::move(found);
        return true;
    }

    // What is known of a location of a program: nothing for sure of a program not made here or a
    // deleted one, and only that it has not linked, of one whose last link failed. Of location -1
    // only whether the program has linked. A thread that asks again of the same location takes
    // the lock only after a change.
    UniformAt uniformAt(GLuint program, GLint location, UniformValuesSeen& seen) const {
        const uint64_t changes = changes_.load(std::memory_order_acquire);
        if (seen.changes == changes && seen.table == this && seen.program == program &&
            seen.location == location) {
            return seen.uniform;
        }
        const std::lock_guard lock(mutex_);
        // A change since `changes` was read is counted after it: the next question looks again.
        seen = {changes, this, program, location, lookUp(program, location)};
        return seen.uniform;
    }

    // How many values glGetUniform* writes for a location of a program: 0 where that is not known
    // for sure.
    uint32_t uniformValuesAt(GLuint program, GLint location, UniformValuesSeen& seen) const {
        return uniformAt(program, location, seen).values;
    }

    // After a call that may have linked the program: notes how it ended, and what the new
    // executable reads. The functions are the driver's. `uniform_values`, if given, asks the driver
    // for the values of each uniform location of the new executable.
    template <class IsProgram, class GetProgramiv, class GetActiveAttrib, class GetAttribLocation,
              class GetUniformValues = std::nullptr_t>
    void noteLink(GLuint program, IsProgram is_program, GetProgramiv get_programiv,
                  GetActiveAttrib get_active_attrib, GetAttribLocation get_attrib_location,
                  GetUniformValues uniform_values = nullptr) {
        const Record record = find(program);
        if (!record) return;
        // A deleted program can still be linked where it is in use. Otherwise its name is free,
        // and asking about it would raise an error.
        if (record->deleted && is_program(program) != GL_TRUE) return forget(record);
        GLint linked = GL_FALSE;
        get_programiv(program, GL_LINK_STATUS, &linked);
        record->linked = linked == GL_TRUE;
        changed();
        if (linked == GL_TRUE) {
            record->attribs_read =
                attribsRead(program, get_programiv, get_active_attrib, get_attrib_location);
            UniformValues values;
            if constexpr (!std::is_null_pointer_v<GetUniformValues>)
                values = uniform_values(program);
            const std::lock_guard lock(mutex_);
            record->uniform_values.swap(values);
            changed();
        }
    }

private:
    // Under the lock.
    UniformAt lookUp(GLuint program, GLint location) const {
        const auto found = programs_.find(program);
        if (found == programs_.end() || found->second->deleted) return {};
        const ProgramRecord& record = *found->second;
        if (!record.linked || location < 0 ||
            static_cast<size_t>(location) >= record.uniform_values.size()) {
            return {.linked = record.linked};
        }
        return record.uniform_values[location];
    }

    // For a context that stops using a program.
    void leave(Record& record) {
        const Record left = std::move(record);
        if (left && left->deleted && left.use_count() == 2) forget(left);
    }

    // The driver has no program of that name any more, unless it has been handed out again.
    void forget(const Record& record) {
        const std::lock_guard lock(mutex_);
        const auto found = programs_.find(record->name);
        if (found != programs_.end() && found->second == record) programs_.erase(found);
        changed();
    }

    // After anything that may change what uniformValuesAt answers, of any table.
    static void changed() { changes_.fetch_add(1, std::memory_order_release); }

    static inline std::atomic<uint64_t> changes_ = 1;
    mutable std::mutex mutex_;
    std::unordered_map<GLuint, Record> programs_;
};

}  // namespace TAVI
