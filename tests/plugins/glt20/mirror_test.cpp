// Object names, and what the mirror answers.

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tests/plugins/glt20/engine.h"
#include "tests/support/fake_program.h"
#include "tests/support/guarded_memory.h"

namespace glt20_test {
namespace {

// Runs the engine on a fake driver and checks which object names reach the driver and which
// questions the engine answers from its own record of the state. Handlers set with fake::on play
// the driver. threadsOf tells where calls arrived, with 'a' for the application's thread and 'b'
// for the back end. While a fake::Stall is in scope the back end is held up, so an answer that
// arrives nonetheless did not wait for it. Tests that count calls finish and clear the recorded
// ones first, so that the set-up does not count.
constexpr GLuint kUnknownName = 0xFFFFFFFF;

// The names that the driver has generated with a function, in order.
struct DriverNames : std::vector<GLuint> {
    // The handler keeps a pointer to this object, which must therefore stay where it is for as
    // long as the function may be called.
    explicit DriverNames(const char* function) {
        fake::on(function, [this](fake::Call& call) {
            // The fake's usual behaviour has to run first, as it fills the array that the next
            // line copies from.
            fake::behave(call);
            insert(end(), call.arg<GLuint*>(1), call.arg<GLuint*>(1) + call.arg<GLsizei>(0));
            return 0;
        });
    }
};

TEST(Glt20Names, RemappedNamesFollowADriverThatOffsetsAndRecycles) {
    const Engine gl;
    const DriverNames driver("glGenVertexArrays");
    fake::capture("glDeleteVertexArrays", 1, sizeof(GLuint));
    {
        const fake::Stall stall;
        GLuint names[2];
        gl.glGenVertexArrays(2, names);
        // The names come back while the back end is held up, so they are the engine's own and the
        // driver has generated none yet.
        EXPECT_THAT(names, ElementsAre(1, 2));
        // A generated name becomes an object only when it is first bound, so the answer changes
        // after the bind below.
        EXPECT_FALSE(gl.glIsVertexArray(1));
        gl.glBindVertexArray(1);
        EXPECT_TRUE(gl.glIsVertexArrayOES(1));
        // Zero, a name never generated and a repeated name are all to be skipped. Of these four,
        // one name reaches the driver.
        GLuint doomed[] = {0, 1, 77, 1};
        gl.glDeleteVertexArrays(4, doomed);
        // Changes the array after the call has returned but before it is replayed: the engine must
        // have taken its copy, or vertex array 2 would be deleted.
        doomed[1] = 2;
        EXPECT_FALSE(gl.glIsVertexArray(1));
        EXPECT_EQ(gl.integer(GL_VERTEX_ARRAY_BINDING), 0);
        // The name is gone by now, so the bind must fail. It goes to the driver at once, on this
        // thread, with a name that the driver cannot know.
        gl.glBindVertexArray(1);
        gl.glBindVertexArray(gl.gen(gl.glGenVertexArrays));
        gl.glBindVertexArray(2);
    }
    gl.glFinish();
    // The driver's names start above the engine's, so a name passed on unchanged would show. Its
    // third name is the first again, which tests that an old mapping does not linger.
    ASSERT_THAT(driver, ElementsAre(testing::Gt(2U), testing::_, driver[0]));
    // The refused bind comes first although it was made later, because it did not wait for the
    // stalled back end. The others follow in call order, each with the driver's name for its
    // object.
    EXPECT_THAT(argumentsOf("glBindVertexArray", 0),
                ElementsAre(kUnknownName, driver[0], driver[2], driver[1]));
    EXPECT_EQ(threadsOf("glBindVertexArray"), "abbb");
    EXPECT_THAT(argumentsOf("glDeleteVertexArrays", 0), ElementsAre(1));
    EXPECT_THAT(fake::lastCall("glDeleteVertexArrays").pointee<GLuint>(1), ElementsAre(driver[0]));
}

TEST(Glt20Names, ANameThatIsDeletedAndMadeAgainKeepsItsNewObject) {
    const Engine gl;
    // Chosen by the application and never generated: binding it is enough to make the framebuffer.
    const GLuint name = 9;
    {
        const fake::Stall stall;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, name);
        gl.glReadBuffer(GL_NONE);
        gl.glDeleteFramebuffers(1, &name);
        // Deleting the bound framebuffer brings back the default one, whose read buffer was never
        // changed.
        EXPECT_EQ(gl.integer(GL_READ_BUFFER), GL_BACK);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, name);
    }
    gl.glFinish();
    EXPECT_TRUE(gl.glIsFramebuffer(name));
    EXPECT_EQ(gl.integer(GL_READ_FRAMEBUFFER_BINDING), 9);
    // The second object under this name starts with the default read buffer. GL_NONE here would be
    // state left over from the first.
    EXPECT_EQ(gl.integer(GL_READ_BUFFER), GL_COLOR_ATTACHMENT0);
    // One for each life of the name, so the driver has a separate object for each as well.
    EXPECT_THAT(fake::calls("glGenFramebuffers"), SizeIs(2));
}

TEST(Glt20Names, EveryCallGivesTheDriverItsOwnName) {
    const Engine gl;
    const DriverNames queries("glGenQueries");
    const DriverNames feedbacks("glGenTransformFeedbacks");
    const GLuint query = gl.gen(gl.glGenQueriesEXT);
    const GLuint feedback = gl.gen(gl.glGenTransformFeedbacks);
    gl.glQueryCounterEXT(query, GL_TIMESTAMP_EXT);
    gl.glDrawTransformFeedbackEXT(GL_POINTS, feedback);
    // Labels name their object by a type and a number, so the engine has to pick the mapping by
    // the type.
    gl.glLabelObjectEXT(GL_QUERY_OBJECT_EXT, query, 0, "");
    gl.glObjectLabelKHR(GL_TRANSFORM_FEEDBACK, feedback, 0, "");
    gl.glObjectLabel(GL_FRAMEBUFFER, 5, 0, "");
    gl.glObjectLabel(GL_BUFFER, 5, 0, "");
    EXPECT_TRUE(gl.glIsQuery(query));
    EXPECT_EQ(argumentsOf("glQueryCounterEXT", 0), queries);
    EXPECT_EQ(argumentsOf("glLabelObjectEXT", 1), queries);
    EXPECT_EQ(argumentsOf("glDrawTransformFeedbackEXT", 1), feedbacks);
    // A framebuffer that was never made has no name in the driver and goes out as unknown. Buffer
    // names are not mapped, so 5 arrives as it is.
    EXPECT_THAT(argumentsOf("glObjectLabel", 1), ElementsAre(feedbacks[0], kUnknownName, 5));
}

TEST(Glt20Names, UnderGles1TheAliasesOwnFunctionsServe) {
    const Engine gl(1);
    const DriverNames driver("glGenFramebuffersOES");
    const GLuint framebuffer = gl.gen(gl.glGenFramebuffersOES);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER, framebuffer);
    gl.glDeleteFramebuffersOES(1, &framebuffer);
    EXPECT_NE(gl.gen(gl.glGenRenderbuffersOES), 0U);
    gl.glFinish();
    // `at` throws if the driver was never asked for a name, where an index would read past the
    // end.
    EXPECT_THAT(argumentsOf("glBindFramebufferOES", 1), ElementsAre(driver.at(0)));
    EXPECT_EQ(threadsOf("glDeleteFramebuffersOES"), "b");
}

// The driver would answer with names of its own.
TEST(Glt20Names, UnderGles1TheBindingsOfTheEnginesNamesAreAnswered) {
    const Engine gl(1);
    const GLuint framebuffer = gl.gen(gl.glGenFramebuffersOES);
    const GLuint array = gl.gen(gl.glGenVertexArraysOES);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    gl.glBindVertexArrayOES(array);
    EXPECT_EQ(gl.integer(GL_FRAMEBUFFER_BINDING_OES), static_cast<GLint>(framebuffer));
    EXPECT_EQ(gl.integer(GL_VERTEX_ARRAY_BINDING_OES), static_cast<GLint>(array));
}

TEST(Glt20Names, DeletionClearsEveryBindingInBothContexts) {
    const Engine gl;
    const GLuint texture = gl.newTexture();
    const GLuint sampler = gl.gen(gl.glGenSamplers);
    const GLuint buffer = gl.newBuffer(GL_ARRAY_BUFFER, 4);
    // Binding to an indexed point also binds the buffer to the general target, so the deletion has
    // three bindings of this buffer to clear.
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 2, buffer);
    gl.glBindSampler(0, sampler);
    // The texture is bound on unit 0, so with unit 20 active its binding can be cleared only by
    // switching units and back.
    gl.glActiveTexture(GL_TEXTURE20);
    gl.glFinish();
    fake::clearCalls();

    // With the back end held up, the calls recorded from here on are those made in the application
    // thread's own context, which has to be cleared right away.
    const fake::Stall stall;
    gl.glDeleteBuffers(1, &buffer);
    gl.glDeleteTextures(1, &texture);
    gl.glDeleteSamplers(1, &sampler);
    EXPECT_THAT(argumentsOf("glBindBuffer", 0),
                testing::IsSupersetOf({GL_ARRAY_BUFFER, GL_UNIFORM_BUFFER}));
    EXPECT_THAT(argumentsOf("glBindBufferBase", 1), ElementsAre(2));
    // To the unit that holds the texture, and back to the one that the application had chosen.
    EXPECT_THAT(argumentsOf("glActiveTexture", 0), ElementsAre(GL_TEXTURE0, GL_TEXTURE20));
    EXPECT_THAT(argumentsOf("glBindTexture", 1), ElementsAre(0));
    // The texture and sampler bindings are those of the active unit, so the questions below need
    // unit 0.
    gl.glActiveTexture(GL_TEXTURE0);
    for (const GLenum binding : {GL_ARRAY_BUFFER_BINDING, GL_UNIFORM_BUFFER_BINDING,
                                 GL_TEXTURE_BINDING_2D, GL_SAMPLER_BINDING}) {
        EXPECT_EQ(gl.integer(binding), 0) << binding;
    }
    EXPECT_FALSE(gl.glIsBuffer(buffer) || gl.glIsTexture(texture) || gl.glIsSampler(sampler));
}

TEST(Glt20Names, AShareGroupHasOneSetOfObjectsAndPrograms) {
    const Engine gl;
    const GLuint program = gl.glCreateProgram();
    const GLuint buffer = gl.newBuffer(GL_ARRAY_BUFFER, 4);
    // The new context shares with the first one, so it knows the program and the buffer at once,
    // even while the back end is held up.
    gl.useNewContext(3, gl.context);
    {
        const fake::Stall stall;
        EXPECT_TRUE(gl.glIsProgram(program) && gl.glIsBuffer(buffer));
    }
    // Without a context to share with, it starts a group of its own, in which the same numbers
    // name nothing.
    gl.useNewContext(3);
    EXPECT_FALSE(gl.glIsProgram(program) || gl.glIsBuffer(buffer));
}

// Right away, on the application thread. An array of the engine's names is not the driver's.
TEST(Glt20Names, ANegativeCountReachesTheDriverAsItRefusesIt) {
    const Engine gl;
    GLuint names[1] = {};
    gl.glGenVertexArrays(-2, names);
    gl.glDeleteQueries(-2, names);
    gl.glGenBuffers(-2, names);
    gl.glDeleteTextures(-2, names);
    // For kinds whose names the engine gives out, the driver gets -1 and no array. For buffers and
    // textures, whose names are the driver's, count and array arrive unchanged.
    const std::tuple<const char*, GLsizei, const GLuint*> expected[] = {
        {"glGenVertexArrays", -1, nullptr},
        {"glDeleteQueries", -1, nullptr},
        {"glGenBuffers", -2, names},
        {"glDeleteTextures", -2, names}};
    for (const auto& [function, count, array] : expected) {
        EXPECT_EQ(threadsOf(function), "a") << function;
        EXPECT_EQ(fake::lastCall(function).arg<GLsizei>(0), count) << function;
        EXPECT_EQ(fake::lastCall(function).arg<const GLuint*>(1), array) << function;
    }
}

TEST(Glt20Mirror, AsksOnlyForTheLimitsThatAContextHas) {
    const std::map<EGLint, std::vector<GLenum>> limits = {
        {1, {GL_MAX_TEXTURE_UNITS, GL_STENCIL_VALUE_MASK, GL_STENCIL_WRITEMASK}},
        {2,
         {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, GL_MAX_VERTEX_ATTRIBS, GL_MAX_VIEWPORT_DIMS,
          GL_STENCIL_VALUE_MASK, GL_STENCIL_WRITEMASK}}};
    const Engine gl;
    for (const auto& [version, names] : limits) {
        fake::clearCalls();
        gl.useNewContext(version);
        // Compares the order as well as the set, so a limit asked for in addition, or twice, fails
        // here too.
        EXPECT_EQ(argumentsOf("glGetIntegerv", 0), names);
        gl.glActiveTexture(GL_TEXTURE1);
        EXPECT_EQ(gl.integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    }
}

// A GLES 2.0 driver raises an error for names of GLES 3, so it is asked.
TEST(Glt20Mirror, AnswersOnlyWhatTheContextsVersionHas) {
    const Engine gl;
    for (const EGLint version : {2, 3}) {
        gl.useNewContext(version);
        fake::clearCalls();
        gl.integer(GL_STENCIL_BACK_FUNC);
        EXPECT_EQ(threadsOf("glGetIntegerv"), "") << version;
        gl.integer(GL_UNIFORM_BUFFER_BINDING);
        // The calls were cleared before the first question, so the count covers both: under
        // version 2 the uniform buffer binding alone is asked of the driver, and under version 3
        // neither is.
        EXPECT_EQ(threadsOf("glGetIntegerv").size(), version == 2 ? 1 : 0) << version;
    }
}

// The back end writes a small answer next to its count of replayed buffers, and this thread copies
// it out. The values that the driver leaves alone, of a name that it refuses, stay the
// application's; a name whose count the engine does not know gets the application's own pointer.
TEST(Glt20Mirror, AnAnswerFromTheBackEndArrivesWholeAndNoMore) {
    struct Case {
        GLenum name;
        int written;  // by the driver
        // Whether the driver is to be given the application's pointer instead of the engine's
        // memory.
        bool own_pointer;
    };
    const Engine gl;
    for (const Case& c :
         {Case{GL_DEPTH_BITS, 1, false}, Case{GL_VIEWPORT, 4, false}, Case{GL_VIEWPORT, 0, false},
          Case{GL_COMPRESSED_TEXTURE_FORMATS, 9, true}}) {
        fake::on("glGetIntegerv", [c](fake::Call& call) {
            // Plays a driver that writes `written` values, or none for a name that it refuses.
            for (int i = 0; i < c.written; ++i) call.arg<GLint*>(1)[i] = 100 + i;
            return 0;
        });
        std::array<GLint, 10> out;
        out.fill(-1);
        gl.glGetIntegerv(c.name, out.data());
        // The slots past the answer must still hold -1: of the ten, a viewport fills four with 100
        // to 103 and leaves six.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], i < c.written ? 100 + i : -1) << c.name;
        EXPECT_EQ(fake::lastCall("glGetIntegerv").arg<GLint*>(1) == out.data(), c.own_pointer)
            << c.name;
        EXPECT_EQ(threadsOf("glGetIntegerv").back(), 'b') << c.name;
    }
}

// A program whose uniforms the fake driver answers with 100, 101, ... in the memory that it is
// given, or with nothing while it refuses the question.
struct UniformProgram {
    explicit UniformProgram(const Engine& engine) : gl(engine) {
        for (const char* name :
             {"glGetUniformiv", "glGetUniformfv", "glGetUniformuiv", "glGetnUniformfv"}) {
            fake::on(name, [this, name](fake::Call& call) {
                // The glGetn form has the size of the memory as an argument before the pointer,
                // which moves the pointer from position 2 to 3.
                const int out = std::string_view(name).starts_with("glGetn") ? 3 : 2;
                // `written` is read when the call comes, so a test can change it between calls
                // without setting the handler again.
                for (int i = 0; i < written; ++i) call.arg<GLint*>(out)[i] = 100 + i;
                return 0;
            });
        }
        // The program is linked from the start, so a test can look up locations as soon as this
        // object exists.
        link(true);
    }
    ~UniformProgram() {
        for (const char* name :
             {"glGetUniformiv", "glGetUniformfv", "glGetUniformuiv", "glGetnUniformfv"}) {
            // The handlers point into this object, so they are taken out before it goes.
            fake::on(name, {});
        }
    }

    void link(bool linked) {
        // Each entry has a name, a type, a number of elements and a location. The fake has to know
        // them before glLinkProgram, as that is when the engine learns of them.
        programs.link({}, linked,
                      {{"number", GL_INT, 1, 3},
                       {"tint", GL_FLOAT_VEC3, 1, 7},
                       {"model", GL_FLOAT_MAT4, 1, 9},
                       {"salts[0]", GL_UNSIGNED_INT_VEC2, 100, 20},
                       {"texture", GL_SAMPLER_2D, 1, 11},
                       {"handle", GL_NONE, 1, 12},
                       {"lit", GL_BOOL, 1, 14},
                       {"block_member", GL_FLOAT, 1, -1}});
        gl.glLinkProgram(program);
    }

    // Declared before `program`, whose initializer calls through it. Only a reference, so the
    // engine must outlive this object.
    const Engine& gl;
    fake::Programs programs;
    const GLuint program = gl.glCreateProgram();
    int written = 0;  // by the driver
};

// The driver writes the values of a location whose count the last link told into the payload,
// and this thread copies them out: no more, whatever the driver writes, and none where it refuses.
// Any location that the engine does not know, the driver answers in the application's memory.
TEST(Glt20Uniforms, AnAnswerOfAKnownLocationArrivesWholeAndNoMore) {
    enum class Ask { iv, fv, uiv, nfv };
    struct Case {
        const char* what;
        Ask ask;
        const char* name;
        int room;  // values that the application has memory for
        int written;
        bool own_pointer;
        GLsizei bytes = 1000;  // for glGetnUniformfv
        // The size that the driver is to be told, which may be less than the application gave.
        GLsizei driver_bytes = 64;
    };
    const Engine gl;
    UniformProgram p(gl);
    // In "more than the count" the driver writes 16 values for a single integer and one may
    // arrive. `tint` takes 12 bytes: with room for 8 the question goes on unchanged, in the
    // application's memory, and room of 1000 is cut to 64, enough for a 4x4 matrix. The last three
    // rows are locations whose count the engine does not know.
    const std::vector<Case> cases = {
        {"scalar", Ask::iv, "number", 1, 1, false},
        {"vector", Ask::fv, "tint", 3, 3, false},
        {"matrix", Ask::fv, "model", 16, 16, false},
        {"array element", Ask::uiv, "salts[7]", 2, 2, false},
        {"sampler", Ask::iv, "texture", 1, 1, false},
        {"refused", Ask::iv, "number", 1, 0, false},
        {"more than the count, while another thread relinks", Ask::iv, "number", 1, 16, false},
        {"within the room given", Ask::nfv, "tint", 3, 3, false, 12, 12},
        {"beyond the room given", Ask::nfv, "tint", 3, 0, true, 8, 8},
        {"more room than any uniform needs", Ask::nfv, "tint", 3, 3, false, 1000, 64},
        {"an element beyond those looked up", Ask::uiv, "salts[64]", 2, 2, true},
        {"of a type not known here", Ask::iv, "handle", 1, 1, true},
        {"in a block", Ask::fv, "block_member", 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GLint location = gl.glGetUniformLocation(p.program, c.name);
        p.written = c.written;
        // Exactly as large as the case allows, so a value written past the end meets the guard and
        // does not go unnoticed.
        const test::GuardedMemory out(c.room * sizeof(GLint));
        void* const memory = out.data();
        const char* asked = "glGetUniformiv";
        switch (c.ask) {
            case Ask::iv:
                gl.glGetUniformiv(p.program, location, static_cast<GLint*>(memory));
                break;
            case Ask::fv:
                gl.glGetUniformfv(p.program, location, static_cast<GLfloat*>(memory));
                asked = "glGetUniformfv";
                break;
            case Ask::uiv:
                gl.glGetUniformuiv(p.program, location, static_cast<GLuint*>(memory));
                asked = "glGetUniformuiv";
                break;
            case Ask::nfv:
                gl.glGetnUniformfv(p.program, location, c.bytes, static_cast<GLfloat*>(memory));
                asked = "glGetnUniformfv";
                EXPECT_EQ(fake::lastCall(asked).arg<GLsizei>(2), c.driver_bytes);
                break;
        }
        const fake::Call call = fake::lastCall(asked);
        // With the application's own pointer the driver writes straight into its memory; otherwise
        // the engine has to copy the answer out.
        EXPECT_EQ(call.arg<void*>(c.ask == Ask::nfv ? 3 : 2) == memory, c.own_pointer);
        EXPECT_EQ(threadsOf(asked).back(), 'b');
        // A driver that writes 16 values where there is room for one must still change only that
        // one.
        const int arrived = std::min(c.written, c.room);
        const std::vector<uint8_t> pattern = test::GuardedMemory::pattern(0, c.room * 4);
        for (int i = 0; i < c.room; ++i) {
            GLint expected = 0;
            std::memcpy(&expected, pattern.data() + i * 4, 4);
            // A value that did not arrive must still show the bytes that the memory was filled
            // with.
            if (i < arrived) expected = 100 + i;
            EXPECT_EQ(static_cast<const GLint*>(memory)[i], expected) << i;
        }
    }
}

// Only the last successful link of a program made and not deleted here tells the count.
TEST(Glt20Uniforms, AreAnsweredInTheApplicationsMemoryUnlessTheLastLinkTold) {
    const Engine gl;
    UniformProgram p(gl);
    const auto own_pointer = [&](GLuint program, GLint location) {
        // Larger than any answer expected here. The fake writes nothing, as `written` is 0: only
        // the pointer that it was given matters.
        GLint out[16] = {};
        gl.glGetUniformiv(program, location, out);
        return fake::lastCall("glGetUniformiv").arg<GLint*>(2) == out;
    };
    // Location 3 is `number`, which the link told of. Location 4 belongs to none of the uniforms.
    EXPECT_FALSE(own_pointer(p.program, 3));
    EXPECT_TRUE(own_pointer(p.program, 4));
    EXPECT_TRUE(own_pointer(p.program + 1, 3));  // not made here
    // A failed link makes the engine forget the counts of the link before it, even though the
    // program keeps its name.
    p.link(false);
    EXPECT_TRUE(own_pointer(p.program, 3));
    p.link(true);
    EXPECT_FALSE(own_pointer(p.program, 3));
    // A link on another thread of the share group counts as well.
    std::thread([&] {
        // A context cannot be current on two threads, so this one gets its own in the same share
        // group. The program is therefore the same one.
        gl.useNewContext(3, gl.context);
        p.link(false);
        EXPECT_TRUE(gl.eglReleaseThread());
    }).join();
    // The join puts the other thread's link before this question.
    EXPECT_TRUE(own_pointer(p.program, 3));
    p.link(true);
    EXPECT_FALSE(own_pointer(p.program, 3));
    gl.glDeleteProgram(p.program);
    EXPECT_TRUE(own_pointer(p.program, 3));
}

// GL takes a uniform of the program in use whose last link succeeded, by a command of the
// uniform's own type (or of a number for a boolean, or one integer within the driver's units for a
// sampler) and with more than one value for an array alone; glGetError asks the back end about any
// other.
TEST(Glt20Uniforms, GlGetErrorWaitsOnlyForUniformsThatMayBeRefused) {
    struct Case {
        const char* what;
        std::function<void(const Engine&)> set;
        // Whether glGetError has to ask the back end after the call.
        bool waits;
    };
    static const GLfloat kValues[16] = {};
    static const GLuint kUnsigned[6] = {};
    // The fake has 32 texture units, so a sampler takes 31 but not 32. GL ignores location -1 and
    // raises no error for it. Where `waits` is true the engine cannot rule out an error and has to
    // ask.
    const Case cases[] = {
        {"vector", [](auto& gl) { gl.glUniform3f(7, 1, 2, 3); }, false},
        {"vector from an array", [](auto& gl) { gl.glUniform3fv(7, 1, kValues); }, false},
        {"matrix", [](auto& gl) { gl.glUniformMatrix4fv(9, 1, GL_TRUE, kValues); }, false},
        {"elements past the array's end",
         [](auto& gl) { gl.glUniform2uiv(20 + 7 * 5, 3, kUnsigned); }, false},
        {"boolean by an integer", [](auto& gl) { gl.glUniform1i(14, 1); }, false},
        {"no location", [](auto& gl) { gl.glUniform4f(-1, 0, 0, 0, 0); }, false},
        {"another size", [](auto& gl) { gl.glUniform4f(7, 0, 0, 0, 0); }, true},
        {"another type", [](auto& gl) { gl.glUniform3i(7, 0, 0, 0); }, true},
        {"matrix by a vector", [](auto& gl) { gl.glUniform4fv(9, 4, kValues); }, true},
        {"several values of one", [](auto& gl) { gl.glUniform3fv(7, 2, kValues); }, true},
        {"sampler", [](auto& gl) { gl.glUniform1i(11, 31); }, false},
        {"sampler from an array",
         [](auto& gl) {
             // Static, because the lambda captures nothing and the value must last however late
             // the call is replayed.
             static const GLint kUnit = 0;
             gl.glUniform1iv(11, 1, &kUnit);
         },
         false},
        {"sampler beyond the units", [](auto& gl) { gl.glUniform1i(11, 32); }, true},
        {"sampler of a negative unit", [](auto& gl) { gl.glUniform1i(11, -1); }, true},
        {"sampler by another type", [](auto& gl) { gl.glUniform1f(11, 0); }, true},
        {"location that the link did not tell", [](auto& gl) { gl.glUniform1f(500, 0); }, true},
    };
    const Engine gl;
    UniformProgram p(gl);
    gl.glUseProgram(p.program);
    const auto waits = [&](const std::function<void()>& aSet) {
        // Settles everything that came before, so that the second glGetError is about `aSet`
        // alone.
        gl.glGetError();
        fake::clearCalls();
        aSet();
        gl.glGetError();
        return threadsOf("glGetError").find('b') != std::string::npos;
    };
    for (const Case& c : cases) EXPECT_EQ(waits([&] { c.set(gl); }), c.waits) << c.what;
    // After a draw, whatever follows.
    EXPECT_TRUE(waits([&] {
        // The engine cannot tell whether a draw fails, so the harmless uniform after it does not
        // save the wait.
        gl.draw();
        gl.glUniform3f(7, 1, 2, 3);
    }));
    p.link(false);
    // Even location -1, which needs no wait after a good link, is now asked about, since the
    // program in use may have no valid link.
    EXPECT_TRUE(waits([&] { gl.glUniform4f(-1, 0, 0, 0, 0); })) << "failed link";
    p.link(true);
    EXPECT_FALSE(waits([&] { gl.glUniform1i(3, 0); })) << "linked again";
    gl.glUseProgram(0);
    // The same call needed no wait two lines above. Only the program in use has changed.
    EXPECT_TRUE(waits([&] { gl.glUniform1i(3, 0); })) << "no program";
    // A program named need not be in use.
    EXPECT_FALSE(waits([&] { gl.glProgramUniform3f(p.program, 7, 1, 2, 3); })) << "named";
    EXPECT_FALSE(waits([&] { gl.glProgramUniform1i(p.program, 11, 2); })) << "named sampler";
    EXPECT_TRUE(waits([&] { gl.glProgramUniform3i(p.program, 7, 0, 0, 0); })) << "another type";
    // Name 777 was never created, so there is no link to judge the uniform by.
    EXPECT_TRUE(waits([&] { gl.glProgramUniform3f(777, 7, 1, 2, 3); })) << "no such program";
}

// The driver starts the stencil masks at the bits of its stencil buffers, which each context has
// the engine ask of its second context; the masks of the first have all 8 bits, those of the second
// are beyond a GLint.
struct InitialMasks {
    InitialMasks() {
        const auto answer = [this](fake::Call& call) {
            const bool is_mask =
                call.args[0] == GL_STENCIL_VALUE_MASK || call.args[0] == GL_STENCIL_WRITEMASK;
            // A new context asks for two masks, so questions 0 and 1 get the first value and 2 and
            // 3 the second. Later ones stay at the second.
            if (is_mask) *call.arg<GLint64*>(1) = masks.at(std::min<size_t>(asked++ / 2, 1));
            return 0;
        };
        fake::on("glGetInteger64v", answer);
    }
    // The handler uses this object's members and must not outlive it.
    ~InitialMasks() { fake::on("glGetInteger64v", {}); }

    std::array<GLint64, 2> masks = {0xFF, 0x80000000};
    size_t asked = 0;
};

// Every getter converts a value as GL converts it, from the mirror, in the context that set it.
TEST(Glt20Mirror, EveryGetterConvertsTheMirroredValueAsGlDoes) {
    // One answer for each type of getter, since GL converts a value differently for each.
    struct Values {
        GLint integer;
        GLint64 integer64;
        GLfloat real;
        GLboolean boolean;
    };
    struct Case {
        const char* what;
        std::function<void(const Engine&)> set;
        GLenum name;
        Values answer;
    };
    constexpr GLint kMost = INT32_MAX;
    // A mask is unsigned: with all bits set it is 0xFFFFFFFF as a GLint64, is cut to the largest
    // GLint, and rounds to 4294967296 as a float. A clear value is signed, so -1 stays -1. The
    // boolean is false for zero alone.
    const Case cases[] = {
        {"initial write mask", [](auto&) {}, GL_STENCIL_WRITEMASK, {0xFF, 0xFF, 255.0F, GL_TRUE}},
        {"initial back value mask",
         [](auto&) {},
         GL_STENCIL_BACK_VALUE_MASK,
         {0xFF, 0xFF, 255.0F, GL_TRUE}},
        {"initial mask of another context",
         [](auto& gl) { gl.useNewContext(3); },
         GL_STENCIL_VALUE_MASK,
         {kMost, 0x80000000, 2147483648.0F, GL_TRUE}},
        {"every bit of the write mask",
         [](auto& gl) { gl.glStencilMask(~0U); },
         GL_STENCIL_WRITEMASK,
         {kMost, 0xFFFFFFFF, 4294967296.0F, GL_TRUE}},
        {"every bit of the back value mask",
         [](auto& gl) { gl.glStencilFuncSeparate(GL_BACK, GL_LESS, 0, ~0U); },
         GL_STENCIL_BACK_VALUE_MASK,
         {kMost, 0xFFFFFFFF, 4294967296.0F, GL_TRUE}},
        {"no bit of the front mask",
         [](auto& gl) { gl.glStencilMaskSeparate(GL_FRONT, 0); },
         GL_STENCIL_WRITEMASK,
         {0, 0, 0.0F, GL_FALSE}},
        {"negative clear value",
         [](auto& gl) { gl.glClearStencil(-1); },
         GL_STENCIL_CLEAR_VALUE,
         {-1, -1, -1.0F, GL_TRUE}},
        {"largest clear value",
         [](auto& gl) { gl.glClearStencil(kMost); },
         GL_STENCIL_CLEAR_VALUE,
         {kMost, kMost, 2147483648.0F, GL_TRUE}},
    };
    for (const Case& c : cases) {
        const Engine gl;
        const InitialMasks driver;
        // The engine's first context was made before `driver`, so this one is the first to get
        // masks from it, 0xFF. A case that makes another gets 0x80000000.
        gl.useNewContext(3);
        c.set(gl);
        gl.glFinish();
        fake::clearCalls();
        // None of these is an expected answer, so a getter that writes nothing is noticed.
        Values values = {-7, -7, -7.0F, 7};
        gl.glGetIntegerv(c.name, &values.integer);
        gl.glGetInteger64v(c.name, &values.integer64);
        gl.glGetFloatv(c.name, &values.real);
        gl.glGetBooleanv(c.name, &values.boolean);
        // The driver must have had no call at all, on either thread.
        EXPECT_THAT(fake::calls(), IsEmpty()) << c.what;
        EXPECT_EQ(values.integer, c.answer.integer) << c.what;
        EXPECT_EQ(values.integer64, c.answer.integer64) << c.what;
        EXPECT_EQ(values.real, c.answer.real) << c.what;
        EXPECT_EQ(values.boolean, c.answer.boolean) << c.what;
    }
}

// A GLES 2 driver answers a mask as a GLint, which saturates: the largest may stand for more.
TEST(Glt20Mirror, AnInitialMaskThatAGlintCannotTellIsAskedOfTheDriver) {
    const Engine gl;
    fake::on("glGetIntegerv", [](fake::Call& call) {
        // The largest GLint may be the true mask or one cut to fit, so the engine cannot take it
        // as known. The value mask below is plain.
        if (call.args[0] == GL_STENCIL_WRITEMASK) *call.arg<GLint*>(1) = INT32_MAX;
        if (call.args[0] == GL_STENCIL_VALUE_MASK) *call.arg<GLint*>(1) = 0xF;
        return 0;
    });
    gl.useNewContext(2);
    // The answers were needed only while the context was being made. Later questions get the
    // fake's usual ones.
    fake::on("glGetIntegerv", {});
    gl.glFinish();
    fake::clearCalls();
    // The initial front mask serves for the back face too, as GL starts both alike.
    EXPECT_EQ(gl.integer(GL_STENCIL_BACK_VALUE_MASK), 0xF);
    EXPECT_THAT(fake::calls(), IsEmpty());
    gl.integer(GL_STENCIL_BACK_WRITEMASK);
    EXPECT_EQ(threadsOf("glGetIntegerv"), "b");
}

// Fixed state that only the application's calls change is answered without the back end, as each
// getter converts it; a value that the driver may clamp, round or keep as given is its answer.
TEST(Glt20Mirror, AnswersFixedStateWhereGlLeavesTheDriverNoChoice) {
    struct Case {
        const char* what;
        std::function<void(const Engine&)> set;
        GLenum name;
        // Empty if the float getter has to ask the driver, else the values that it gives without
        // asking. `integer` works the same way, as one getter may know what the other cannot.
        std::vector<GLfloat> real;   // none for an answer of the driver's
        std::vector<GLint> integer;  // the same
    };
    // A viewport width of 100000 is cut to the limit of 4096, which the engine can do itself.
    // Clear colours and a line width of 3.5 are known as floats, but their integer form is left to
    // the driver, while a width of 3 is known in both. A mask of 2 or a colour component of 2
    // leaves the driver a choice.
    const Case cases[] = {
        {"front face", [](auto& gl) { gl.glFrontFace(GL_CW); }, GL_FRONT_FACE, {GL_CW}, {GL_CW}},
        {"blend functions",
         [](auto& gl) { gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE); },
         GL_BLEND_DST_ALPHA,
         {GL_ONE},
         {GL_ONE}},
        {"a draw buffer's function",
         [](auto& gl) { gl.glBlendFunci(0, GL_ONE, GL_ONE); },
         GL_BLEND_SRC_RGB,
         {},
         {}},
        {"colour mask",
         [](auto& gl) { gl.glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE); },
         GL_COLOR_WRITEMASK,
         {1, 0, 0, 1},
         {1, 0, 0, 1}},
        {"a mask that is neither", [](auto& gl) { gl.glDepthMask(2); }, GL_DEPTH_WRITEMASK, {}, {}},
        {"clear colour",
         [](auto& gl) { gl.glClearColor(0.5F, 0, 1, 0.25F); },
         GL_COLOR_CLEAR_VALUE,
         {0.5F, 0, 1, 0.25F},
         {}},
        {"colour beyond [0, 1]",
         [](auto& gl) { gl.glBlendColor(2, 0, 0, 0); },
         GL_BLEND_COLOR,
         {},
         {}},
        {"viewport within the limits",
         [](auto& gl) { gl.glViewport(-5, 7, 100000, 20); },
         GL_VIEWPORT,
         {-5, 7, 4096, 20},
         {-5, 7, 4096, 20}},
        {"viewport beyond the bounds",
         [](auto& gl) { gl.glViewport(1 << 20, 0, 1, 1); },
         GL_VIEWPORT,
         {},
         {}},
        {"line width", [](auto& gl) { gl.glLineWidth(3.5F); }, GL_LINE_WIDTH, {3.5F}, {}},
        {"whole line width", [](auto& gl) { gl.glLineWidth(3); }, GL_LINE_WIDTH, {3}, {3}},
        {"sample coverage",
         [](auto& gl) { gl.glSampleCoverage(1.5F, GL_TRUE); },
         GL_SAMPLE_COVERAGE_VALUE,
         {},
         {}},
        {"polygon offset",
         [](auto& gl) { gl.glPolygonOffset(1e10F, -2); },
         GL_POLYGON_OFFSET_FACTOR,
         {1e10F},
         {}},
        {"pack row length",
         [](auto& gl) { gl.glPixelStorei(GL_PACK_ROW_LENGTH, 9); },
         GL_PACK_ROW_LENGTH,
         {9},
         {9}},
        {"capability", [](auto& gl) { gl.glEnable(GL_CULL_FACE); }, GL_CULL_FACE, {1}, {1}},
    };
    for (const Case& c : cases) {
        const Engine gl;
        fake::on("glGetIntegerv", [](fake::Call& call) {
            if (call.args[0] == GL_MAX_VIEWPORT_DIMS) {
                // In force while the context is made, which is when the engine asks for its
                // limits, and taken out again afterwards.
                call.arg<GLint*>(1)[0] = call.arg<GLint*>(1)[1] = 4096;
            }
            return 0;
        });
        gl.useNewContext(3);
        fake::on("glGetIntegerv", {});
        c.set(gl);
        gl.glFinish();
        fake::clearCalls();
        std::array<GLfloat, 4> real{};
        std::array<GLint, 4> integer{};
        gl.glGetFloatv(c.name, real.data());
        EXPECT_EQ(fake::calls().empty(), !c.real.empty()) << c.what;
        gl.glGetIntegerv(c.name, integer.data());
        // The count covers both getters, as nothing is cleared between them: the clear colour
        // makes one call, for the integers, and a blend colour beyond 1 makes two.
        EXPECT_EQ(fake::calls().size(), size_t{c.real.empty()} + c.integer.empty()) << c.what;
        for (size_t i = 0; i < c.real.size(); ++i) EXPECT_EQ(real[i], c.real[i]) << c.what;
        for (size_t i = 0; i < c.integer.size(); ++i) EXPECT_EQ(integer[i], c.integer[i]) << c.what;
    }
}

// A program whose link the driver ends as `aStatus` says.
GLuint LinkedProgram(const Engine& gl, GLint aStatus) {
    // The handler stays in force after this returns, so it decides later links too, until another
    // one replaces it. It holds the status by value and so depends on nothing here.
    fake::on("glGetProgramiv", [aStatus](fake::Call& call) {
        if (call.args[1] == GL_LINK_STATUS) *call.arg<GLint*>(2) = aStatus;
        return 0;
    });
    const GLuint program = gl.glCreateProgram();
    gl.glLinkProgram(program);
    return program;
}

// A change that GL takes raises no error on the back end, so glGetError does not wait for it; one
// that GL refuses raises its error on this thread, after the errors of the calls before it.
TEST(Glt20Mirror, GlGetErrorAfterCheckedChangesWaitsOnlyForWhatMayHaveFailed) {
    const Engine gl;
    // The fake does not judge arguments. It fails every call of this function, so the test makes
    // none that should succeed.
    fake::fail("glLineWidth", GL_INVALID_VALUE);
    gl.glFrontFace(GL_CW);
    gl.glGetError();
    fake::clearCalls();
    // Three changes that GL is bound to take: a valid winding, a viewport of no negative size, and
    // a mask, of which any value will do.
    gl.glFrontFace(GL_CCW);
    gl.glViewport(0, 0, 4, 4);
    gl.glStencilMask(~0U);
    EXPECT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
    // Nor is this thread's own context asked: no call has been made in it since its last answer.
    EXPECT_EQ(threadsOf("glGetError"), "");
    // The fake accepts even this value, so the error read below is that of glLineWidth. What
    // counts is that the bad call was made on this thread.
    gl.glFrontFace(0xDEAD);
    gl.glLineWidth(-1);
    EXPECT_EQ(gl.glGetError(), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(threadsOf("glGetError").find('b'), std::string::npos);
    gl.glFinish();
    // GL_CCW was replayed by the back end and 0xDEAD was made on this thread. The two threads may
    // reach the driver in either order.
    EXPECT_THAT(threadsOf("glFrontFace"), testing::UnorderedElementsAre('a', 'b'));
    EXPECT_EQ(threadsOf("glLineWidth"), "a");

    fake::fail("glDrawArrays", GL_INVALID_OPERATION);
    gl.draw();
    gl.glCullFace(GL_FRONT_AND_BACK + 1);
    // The draw came first, so its error is the one that GL keeps, although the back end raises it
    // and the bad cull mode is refused on this thread.
    EXPECT_EQ(gl.glGetError(), GLenum{GL_INVALID_OPERATION});
}

// Binds and switches that GL takes whatever else the state holds raise no error on the back end
// either; one that GL refuses for its arguments alone raises its error on this thread. Of the
// rest, glGetError asks the back end.
TEST(Glt20Mirror, GlGetErrorWaitsOnlyForBindsAndSwitchesThatMayFail) {
    // Accepted and refused calls are judged from what the engine knows, without a wait. For an
    // unknown one glGetError has to ask the back end.
    enum class Verdict { kAccepted, kRefused, kUnknown };
    using Prepare = std::function<GLuint(const Engine&)>;
    struct Case {
        const char* what;
        std::function<void(const Engine&, GLuint)> call;  // given what `prepare` made
        Verdict verdict;
        // Set to fail for the case, and checked never to run on the back end. Null where no error
        // is expected.
        const char* failing = nullptr;  // the driver's function that refuses it
        Prepare prepare = [](const Engine&) { return 0U; };
    };
    const Prepare texture2d = [](const Engine& gl) {
        const GLuint texture = gl.gen(gl.glGenTextures);
        // The first bind gives a texture its target for good, so binding it there again is
        // accepted and another target is not.
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        return texture;
    };
    const Prepare linked = [](const Engine& gl) { return LinkedProgram(gl, GL_TRUE); };
    const Prepare uniformBuffer = [](const Engine& gl) {
        const GLuint buffer = gl.gen(gl.glGenBuffers);
        gl.glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        // 1024 bytes of storage, against which the ranges in the cases are measured.
        gl.glBufferData(GL_UNIFORM_BUFFER, 1024, nullptr, GL_DYNAMIC_DRAW);
        return buffer;
    };
    using enum Verdict;
    // The limits show at their edges: unit 31 and attribute 15 pass, 32 and 16 are refused. With
    // the buffer of 1024 bytes, 512 bytes from 256 are accepted and 64 from offset 64 are refused
    // for the alignment, while 1024 from 512 would end at 1536 and is left to the back end.
    // Targets and names from extensions stay unknown, as a driver may have them or not.
    const Case cases[] = {
        {"core capability", [](auto& gl, GLuint) { gl.glDisable(GL_DITHER); }, kAccepted},
        {"capability of an extension", [](auto& gl, GLuint) { gl.glEnable(GL_TEXTURE_2D); },
         kUnknown},
        {"unit", [](auto& gl, GLuint) { gl.glActiveTexture(GL_TEXTURE0 + 31); }, kAccepted},
        {"unit beyond the limit", [](auto& gl, GLuint) { gl.glActiveTexture(GL_TEXTURE0 + 32); },
         kRefused, "glActiveTexture"},
        {"attribute", [](auto& gl, GLuint) { gl.glEnableVertexAttribArray(15); }, kAccepted},
        {"attribute beyond the limit", [](auto& gl, GLuint) { gl.glDisableVertexAttribArray(16); },
         kRefused, "glDisableVertexAttribArray"},
        {"alignment", [](auto& gl, GLuint) { gl.glPixelStorei(GL_PACK_ALIGNMENT, 8); }, kAccepted},
        {"row length", [](auto& gl, GLuint) { gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0); },
         kAccepted},
        {"alignment of no size", [](auto& gl, GLuint) { gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 3); },
         kRefused, "glPixelStorei"},
        {"negative skip", [](auto& gl, GLuint) { gl.glPixelStorei(GL_PACK_SKIP_ROWS, -1); },
         kRefused, "glPixelStorei"},
        {"pixel store of an extension", [](auto& gl, GLuint) { gl.glPixelStorei(0x8A3E, 1); },
         kUnknown},
        {"array buffer", [](auto& gl, GLuint) { gl.glBindBuffer(GL_ARRAY_BUFFER, 5); }, kAccepted},
        {"transform feedback buffer",
         [](auto& gl, GLuint) { gl.glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 5); }, kUnknown},
        {"texture of its own target",
         [](auto& gl, GLuint texture) { gl.glBindTexture(GL_TEXTURE_2D, texture); }, kAccepted,
         nullptr, texture2d},
        {"texture of another target",
         [](auto& gl, GLuint texture) { gl.glBindTexture(GL_TEXTURE_CUBE_MAP, texture); }, kUnknown,
         nullptr, texture2d},
        {"target of an extension",
         [](auto& gl, GLuint) { gl.glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0); }, kUnknown},
        {"vertex array", [](auto& gl, GLuint array) { gl.glBindVertexArray(array); }, kAccepted,
         nullptr, [](const Engine& gl) { return gl.gen(gl.glGenVertexArrays); }},
        {"linked program", [](auto& gl, GLuint program) { gl.glUseProgram(program); }, kAccepted,
         nullptr, linked},
        {"attribute from a buffer",
         [](auto& gl, GLuint) { gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 16, nullptr); },
         kAccepted, nullptr,
         [](const Engine& gl) {
             gl.glBindBuffer(GL_ARRAY_BUFFER, 5);
             return 0U;
         }},
        {"client memory in a vertex array object",
         [](auto& gl, GLuint) {
             static const GLfloat kVertices[4] = {};
             gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, kVertices);
         },
         kUnknown, nullptr,
         [](const Engine& gl) {
             // GL takes a pointer to client memory only in the default vertex array, so the state
             // now matters as well as the arguments.
             gl.glBindVertexArray(gl.gen(gl.glGenVertexArrays));
             return 0U;
         }},
        {"packed attribute",
         [](auto& gl, GLuint) { gl.glVertexAttribPointer(0, 4, GL_INT_2_10_10_10_REV, 0, 0, 0); },
         kUnknown},
        {"attribute beyond the limit",
         [](auto& gl, GLuint) { gl.glVertexAttribIPointer(16, 4, GL_INT, 0, nullptr); }, kRefused,
         "glVertexAttribIPointer"},
        {"negative stride",
         [](auto& gl, GLuint) { gl.glVertexAttribIPointer(0, 4, GL_INT, -4, nullptr); }, kUnknown},
        {"constant attribute", [](auto& gl, GLuint) { gl.glVertexAttrib4f(15, 0, 0, 0, 1); },
         kAccepted},
        {"constant attribute beyond the limit",
         [](auto& gl, GLuint) { gl.glVertexAttribI4ui(16, 0, 0, 0, 1); }, kRefused,
         "glVertexAttribI4ui"},
        {"constant attribute from an array",
         [](auto& gl, GLuint) {
             const GLfloat values[4] = {};
             gl.glVertexAttrib4fv(15, values);
         },
         kAccepted},
        {"constant attribute from an array beyond the limit",
         [](auto& gl, GLuint) {
             const GLuint values[4] = {};
             gl.glVertexAttribI4uiv(16, values);
         },
         kRefused, "glVertexAttribI4uiv"},
        {"divisor", [](auto& gl, GLuint) { gl.glVertexAttribDivisor(15, 3); }, kAccepted},
        {"divisor beyond the limit", [](auto& gl, GLuint) { gl.glVertexAttribDivisor(16, 1); },
         kRefused, "glVertexAttribDivisor"},
        {"sampler", [](auto& gl, GLuint sampler) { gl.glBindSampler(31, sampler); }, kAccepted,
         nullptr, [](const Engine& gl) { return gl.gen(gl.glGenSamplers); }},
        {"sampler beyond the limit", [](auto& gl, GLuint) { gl.glBindSampler(32, 0); }, kRefused,
         "glBindSampler"},
        {"sampler that was not generated", [](auto& gl, GLuint) { gl.glBindSampler(0, 77); },
         kRefused, "glBindSampler"},
        {"renderbuffer",
         [](auto& gl, GLuint renderbuffer) {
             gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
         },
         kAccepted, nullptr, [](const Engine& gl) { return gl.gen(gl.glGenRenderbuffers); }},
        {"uniform buffer at a binding point",
         [](auto& gl, GLuint buffer) { gl.glBindBufferBase(GL_UNIFORM_BUFFER, 31, buffer); },
         kAccepted, nullptr, [](const Engine& gl) { return gl.gen(gl.glGenBuffers); }},
        {"binding point beyond the limit",
         [](auto& gl, GLuint) { gl.glBindBufferBase(GL_UNIFORM_BUFFER, 32, 0); }, kRefused,
         "glBindBufferBase"},
        {"range of a uniform buffer",
         [](auto& gl, GLuint buffer) {
             gl.glBindBufferRange(GL_UNIFORM_BUFFER, 0, buffer, 256, 512);
         },
         kAccepted, nullptr, uniformBuffer},
        {"range past the buffer's end",
         [](auto& gl, GLuint buffer) {
             gl.glBindBufferRange(GL_UNIFORM_BUFFER, 0, buffer, 512, 1024);
         },
         kUnknown, nullptr, uniformBuffer},
        {"range off the alignment",
         [](auto& gl, GLuint buffer) {
             gl.glBindBufferRange(GL_UNIFORM_BUFFER, 0, buffer, 64, 64);
         },
         kRefused, "glBindBufferRange", uniformBuffer},
        {"range of no bytes",
         [](auto& gl, GLuint buffer) { gl.glBindBufferRange(GL_UNIFORM_BUFFER, 1, buffer, 0, 0); },
         kRefused, "glBindBufferRange", uniformBuffer},
        {"transform feedback binding point",
         [](auto& gl, GLuint) { gl.glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0); },
         kUnknown},
        {"renderbuffer target that GL does not have",
         [](auto& gl, GLuint) { gl.glBindRenderbuffer(0xDEAD, 0); }, kUnknown},
        {"framebuffer of any name",
         [](auto& gl, GLuint) { gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 77); }, kAccepted},
        {"framebuffer target that GL does not have",
         [](auto& gl, GLuint) { gl.glBindFramebuffer(0xDEAD, 0); }, kUnknown},
        {"clear of the default framebuffer",
         [](auto& gl, GLuint) { gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); },
         kAccepted},
        {"clear of a framebuffer object", [](auto& gl, GLuint) { gl.glClear(GL_COLOR_BUFFER_BIT); },
         kUnknown, nullptr,
         [](const Engine& gl) {
             // Nothing is attached, and GL refuses to clear an incomplete framebuffer, so an
             // engine that does not track completeness has to ask.
             gl.glBindFramebuffer(GL_FRAMEBUFFER, gl.gen(gl.glGenFramebuffers));
             return 0U;
         }},
        {"clear of another buffer", [](auto& gl, GLuint) { gl.glClear(GL_COLOR_BUFFER_BIT | 1); },
         kUnknown},
        {"filter",
         [](auto& gl, GLuint) {
             gl.glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
         },
         kAccepted},
        {"filter as a number",
         [](auto& gl, GLuint) {
             gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat{GL_NEAREST});
         },
         kAccepted},
        {"filter as a number that is no enum",
         [](auto& gl, GLuint) {
             // The float form is accepted if it stands for a valid enum exactly. A quarter more
             // matches none.
             gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST + 0.25f);
         },
         kUnknown},
        {"wrap mode in an array",
         [](auto& gl, GLuint) {
             const GLint mode = GL_MIRRORED_REPEAT;
             gl.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &mode);
         },
         kAccepted},
        {"wrap mode of an extension",
         [](auto& gl, GLuint) { gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x8743); },
         kUnknown},
        {"filter of a texture that is not filtered",
         [](auto& gl, GLuint) {
             gl.glTexParameteri(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
         },
         kUnknown},
        {"program while transform feedback may be active",
         [](auto& gl, GLuint program) { gl.glUseProgram(program); }, kUnknown, nullptr,
         [&](const Engine& gl) {
             // Linked before transform feedback begins, so that feedback alone makes the
             // difference from the case "linked program".
             const GLuint program = linked(gl);
             gl.glBeginTransformFeedback(GL_POINTS);
             return program;
         }},
    };
    for (const Case& c : cases) {
        const Engine gl;
        if (c.failing) fake::fail(c.failing, GL_INVALID_VALUE);
        const GLuint made = c.prepare(gl);
        // Takes the errors of the preparation and has glGetError up to date, so that the next one
        // is about the call under test.
        gl.glGetError();
        fake::clearCalls();
        c.call(gl, made);
        const GLenum error = gl.glGetError();
        EXPECT_EQ(error, c.verdict == kRefused ? GLenum{GL_INVALID_VALUE} : GL_NO_ERROR) << c.what;
        const bool asked_back_end = threadsOf("glGetError").find('b') != std::string::npos;
        EXPECT_EQ(asked_back_end, c.verdict == kUnknown) << c.what;
        // Waits until all recorded calls have been replayed; before that, the absence of a refused
        // call from the back end would prove nothing.
        gl.glFinish();
        if (c.failing) {
            EXPECT_EQ(threadsOf(c.failing).find('b'), std::string::npos) << c.what;
        }
    }
}

// What GL would refuse, or the mirror cannot judge, is asked of the driver; the rest is answered.
TEST(Glt20Mirror, TakesOnlyWhatGlWouldAccept) {
    struct Case {
        const char* what;
        std::function<void(const Engine&)> set;
        std::function<GLint(const Engine&)> ask;
        std::optional<GLint> answer;  // none for a question that the back end answers
    };
    const auto current = [](const Engine& gl) {
        // Reduced to 0 or 1, since the number of the program is of no interest here.
        return GLint{gl.integer(GL_CURRENT_PROGRAM) != 0};
    };
    const auto enabled = [](GLenum aCapability) {
        // Captures the capability by value: the parameter is gone by the time the test asks.
        return [aCapability](const Engine& gl) { return GLint{gl.glIsEnabled(aCapability)}; };
    };
    const auto link = [](const Engine& gl, GLint aStatus) {
        gl.glUseProgram(LinkedProgram(gl, aStatus));
    };
    // Once feedback may be active the engine cannot tell whether a new program was taken, and it
    // stays unsure until a later glUseProgram that GL must accept. The case "ended" therefore
    // links a second time. Pausing allows the change and resuming forbids it again. A refused
    // stencil value leaves GL's initial one, which the engine knows.
    const Case cases[] = {
        {"core capability", [](auto& gl) { gl.glEnable(GL_BLEND); }, enabled(GL_BLEND), GL_TRUE},
        {"no capability of GLES 3",
         [](auto& gl) { gl.glEnable(GL_TEXTURE_2D); },
         enabled(GL_TEXTURE_2D),
         {}},
        {"linked program", [&](auto& gl) { link(gl, GL_TRUE); }, current, 1},
        {"failed link", [&](auto& gl) { link(gl, GL_FALSE); }, current, 0},
        {"no program", [](auto& gl) { gl.glUseProgram(777); }, current, {}},
        // GL refuses a change of program while transform feedback is active and not paused.
        {"program while transform feedback may be active",
         [&](auto& gl) {
             gl.glBeginTransformFeedback(GL_POINTS);
             link(gl, GL_TRUE);
         },
         current,
         {}},
        {"program once transform feedback has resumed",
         [&](auto& gl) {
             gl.glBeginTransformFeedback(GL_POINTS);
             gl.glPauseTransformFeedback();
             gl.glResumeTransformFeedback();
             link(gl, GL_TRUE);
         },
         current,
         {}},
        {"program while transform feedback is paused",
         [&](auto& gl) {
             gl.glBeginTransformFeedback(GL_POINTS);
             gl.glPauseTransformFeedback();
             link(gl, GL_TRUE);
         },
         current, 1},
        {"program once transform feedback has ended",
         [&](auto& gl) {
             gl.glBeginTransformFeedback(GL_POINTS);
             link(gl, GL_TRUE);
             gl.glEndTransformFeedback();
             link(gl, GL_TRUE);
         },
         current, 1},
        {"stencil function", [](auto& gl) { gl.glStencilFunc(0xDEAD, 0, 0); },
         [](auto& gl) { return gl.integer(GL_STENCIL_FUNC); }, GL_ALWAYS},
        {"stencil operation",
         [](auto& gl) { gl.glStencilOpSeparate(GL_BACK, GL_ZERO, 0xBEEF, GL_ZERO); },
         [](auto& gl) { return gl.integer(GL_STENCIL_BACK_FAIL); }, GL_KEEP},
        {"attachment of the default framebuffer",
         [](auto& gl) { gl.glReadBuffer(GL_COLOR_ATTACHMENT0); },
         [](auto& gl) { return gl.integer(GL_READ_BUFFER); }, GL_BACK},
        {"attachment that few have",
         [](auto& gl) {
             gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.gen(gl.glGenFramebuffers));
             // GL guarantees only a few colour attachments, so whether this one is accepted
             // depends on the driver.
             gl.glReadBuffer(GL_COLOR_ATTACHMENT0 + 9);
         },
         [](auto& gl) { return gl.integer(GL_READ_BUFFER); },
         {}},
    };
    for (const Case& c : cases) {
        const Engine gl;
        c.set(gl);
        gl.glFinish();
        fake::clearCalls();
        const GLint answer = c.ask(gl);
        // An expected answer means no call to the driver, and the lack of one means that there
        // must be a call.
        EXPECT_EQ(fake::calls().empty(), c.answer.has_value()) << c.what;
        // Without an expected answer this compares the answer with itself, so only the check above
        // counts.
        EXPECT_EQ(c.answer.value_or(answer), answer) << c.what;
    }
}

// Synchronous debug output has the engine relay the driver's messages and await each call, and
// asynchronous output without a callback has it relay them without a wait; once output is off, the
// driver has the application's callback again and the engine goes its usual way.
TEST(Glt20Debug, SynchronousOutputAwaitsEachCallUntilItIsOff) {
    const Engine gl;
    // Says yes to every question, so both debug output and its synchronous form appear to be on.
    fake::on("glIsEnabled", [](fake::Call&) { return GL_TRUE; });
    gl.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    {
        fake::Stall stall;
        expectWaits(stall, [&] { gl.glClear(GL_COLOR_BUFFER_BIT); });
    }
    // The relay is installed once in each of the two contexts, from this thread and from the back
    // end.
    EXPECT_EQ(threadsOf("glDebugMessageCallback"), "ab");
    // From here on output is on and its synchronous form off. The handler is changed before the
    // call that switches, so that the driver already answers for the new state.
    fake::on("glIsEnabled", [](fake::Call& call) { return call.args[0] == GL_DEBUG_OUTPUT; });
    gl.glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl.glDebugMessageCallback(nullptr, nullptr);
    {
        const fake::Stall stall;
        // Must return while the back end is held up, as asynchronous output gives no reason to
        // wait.
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    // Still one call per context: the application's null callback has not gone to the driver, as
    // that would take the relay out.
    EXPECT_EQ(threadsOf("glDebugMessageCallback"), "ab");
    fake::on("glIsEnabled", [](fake::Call&) { return GL_FALSE; });
    gl.glDisable(GL_DEBUG_OUTPUT);
    // The application's callback is null, and this is what the driver must end up with in place of
    // the relay.
    EXPECT_EQ(argumentsOf<test::Bits>("glDebugMessageCallback", 0).back(), 0U);
    const fake::Stall stall;
    gl.glClear(GL_COLOR_BUFFER_BIT);
}

// A driver whose contexts call their debug callbacks from inside the calls that raise messages.
class DebugDriver {
public:
    explicit DebugDriver(GLint most_logged) {
        // Reports output as on and its synchronous form as off, so a new context starts with
        // asynchronous output.
        fake::on("glIsEnabled", [](fake::Call& call) { return call.args[0] == GL_DEBUG_OUTPUT; });
        fake::on("glGetIntegerv", [most_logged](fake::Call& call) {
            if (call.args[0] != GL_MAX_DEBUG_LOGGED_MESSAGES) return fake::behave(call);
            *call.arg<GLint*>(1) = most_logged;
            // Of the same type as the fake's usual behaviour returns, since every return of a
            // lambda without a declared type must agree.
            return test::Bits{0};
        });
        fake::on("glDebugMessageCallback", [this](fake::Call& call) {
            const std::lock_guard lock(mutex_);
            // Kept by context, as the application's context and the back end's have callbacks of
            // their own, set from different threads.
            callbacks_[call.context] = {call.arg<GLDEBUGPROC>(0), call.arg<const void*>(1)};
            return 0;
        });
    }

    // Has calls of `function` raise a message whose id is their argument `position`.
    void raiseIn(const char* function, size_t position) {
        fake::on(function, [this, position](fake::Call& call) {
            std::pair<GLDEBUGPROC, const void*> callback;
            {
                const std::lock_guard lock(mutex_);
                // Copied under the lock and called without it, so the callback may enter the
                // driver again, and both threads may raise messages at once. A context that set no
                // callback gets a null pair here.
                callback = callbacks_[call.context];
            }
            // Without a callback the driver would log the message, which this one does not.
            if (!callback.first) return 0;
            const std::string text = "message " + std::to_string(call.args[position]);
            callback.first(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR,
                           static_cast<GLuint>(call.args[position]), GL_DEBUG_SEVERITY_HIGH,
                           static_cast<GLsizei>(text.size()), text.c_str(), callback.second);
            return 0;
        });
    }

private:
    std::mutex mutex_;
    std::map<EGLContext, std::pair<GLDEBUGPROC, const void*>> callbacks_;
};

// Asynchronous output without a callback, here of a debug context: the log holds each message of
// the calls made so far once, whichever context raised it, in call order, and as many as the driver
// keeps.
TEST(Glt20Debug, TheLogHoldsTheMessagesOfBothContextsInCallOrder) {
    const Engine gl;
    // The log holds five messages and the test raises six, so the last one has to be dropped.
    DebugDriver driver(5);
    driver.raiseIn("glClear", 0);               // recorded
    driver.raiseIn("glCompileShader", 0);       // made on this thread
    driver.raiseIn("glDebugMessageInsert", 2);  // in both
    driver.raiseIn("glPixelStorei", 1);         // in both
    // Made after the handlers are set, so that the engine finds debug output on when it looks at
    // the new context.
    gl.useNewContext(3);                        // has debug output on from the start
    {
        const fake::Stall stall("glClear");
        gl.glClear(1);
        gl.glFlush();
        // The back end is now inside the first glClear and its message is still to come, so the
        // message of glCompileShader is certain to be raised before it.
        stall.waitUntilBlocked();
        gl.glCompileShader(2);  // raised before the message of the call before
    }
    // Raised in both contexts, as is that of glPixelStorei below, but to be logged once.
    gl.glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 3,
                            GL_DEBUG_SEVERITY_LOW, -1, "three");
    gl.glClear(4);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 5);
    gl.glCompileShader(6);  // finds the log full
    EXPECT_EQ(gl.integer(GL_DEBUG_LOGGED_MESSAGES), 5);
    // The size counts the terminator, as the length of a logged message does: ten characters for
    // this text.
    EXPECT_EQ(gl.integer(GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH), sizeof "message 1");
    GLuint ids[8] = {};
    GLsizei lengths[8] = {};
    char text[64] = {};
    EXPECT_EQ(
        gl.glGetDebugMessageLog(8, sizeof text, nullptr, nullptr, ids, nullptr, lengths, text), 5U);
    // In the order of the calls, though 2 was raised before 1. Numbers 3 and 5, raised twice each,
    // appear once, and 6 found no room.
    EXPECT_THAT(std::vector(ids, ids + 5), ElementsAre(1, 2, 3, 4, 5));
    // The texts are packed one after another, so the first length is where the second begins.
    EXPECT_STREQ(text + lengths[0], "message 2");
    // Reading a message takes it out of the log.
    EXPECT_EQ(gl.integer(GL_DEBUG_LOGGED_MESSAGES), 0);
    EXPECT_THAT(threadsOf("glCompileShader"), "aa");
    EXPECT_THAT(threadsOf("glClear"), "bb");
}

TEST(Glt20Mirror, GlGetErrorReportsBothContextsAndWaitsOnlyAfterARecord) {
    const Engine gl;
    fake::fail("glFrontFace", GL_INVALID_ENUM);
    fake::fail("glBindTexture", GL_INVALID_OPERATION);
    gl.glFrontFace(0);
    EXPECT_EQ(gl.glGetError(), GLenum{GL_INVALID_ENUM});
    // Both contexts raise this error, but the application made one call and must read it once, so
    // the next glGetError finds none.
    gl.glBindTexture(0, 0);  // fails in both
    EXPECT_EQ(gl.glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
    // Nothing has been recorded since the last answer, so glGetError has nothing to wait for.
    const fake::Stall stall;
    EXPECT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
}

// The driver's result is the number of begins that it has seen, and is available at once.
struct Query : Engine {
    // The handlers point to this object, which must stay in place. `name` and `begins` are set up
    // before this body runs.
    Query() {
        fake::on("glBeginQuery", [this](fake::Call&) { return ++begins; });
        fake::on("glGetQueryObjectuiv", [this](fake::Call& call) {
            // Writes the answer and returns it in one step. With the number of begins as the
            // result, a test can tell from which use of the query it comes.
            return *call.arg<GLuint*>(2) = call.args[1] == GL_QUERY_RESULT ? begins : GL_TRUE;
        });
    }

    void run() const {
        glBeginQuery(GL_ANY_SAMPLES_PASSED, name);
        glEndQuery(GL_ANY_SAMPLES_PASSED);
    }

    GLuint get(GLenum what) const {
        // Not a value that the driver gives here, so a question left unanswered shows.
        GLuint value = ~0U;
        glGetQueryObjectuiv(name, what, &value);
        return value;
    }

    const GLuint name = gen(glGenQueries);
    GLuint begins = 0;
};

TEST(Glt20Queries, LastFramesResultNeedsNoWait) {
    const Query gl;
    gl.run();
    gl.swap();
    {
        const fake::Stall stall;
        // The engine must say "not yet" here rather than wait for the back end.
        EXPECT_EQ(gl.get(GL_QUERY_RESULT_AVAILABLE), GLuint{GL_FALSE});
    }
    // A second frame gives the back end the chance to fetch the result, and eglWaitGL lets it
    // finish before the stall begins.
    gl.swap();
    gl.eglWaitGL();
    const fake::Stall stall;
    EXPECT_EQ(gl.get(GL_QUERY_RESULT_AVAILABLE), GLuint{GL_TRUE});
    // Both answers arrive while the back end is held up, so the result was fetched beforehand. It
    // is 1 for the single begin.
    EXPECT_EQ(gl.get(GL_QUERY_RESULT), 1U);
}

TEST(Glt20Queries, PollingWithoutASwapEnds) {
    const Query gl;
    gl.run();
    // The first answer may be no. The second must not be, or an application that polls in a loop
    // without swapping would never leave it.
    gl.get(GL_QUERY_RESULT_AVAILABLE);
    EXPECT_EQ(gl.get(GL_QUERY_RESULT_AVAILABLE), GLuint{GL_TRUE});
}

TEST(Glt20Queries, AReusedQueryNeverGetsItsPreviousResult) {
    // It is begun again before the poll starts, and while the poll is inside the driver.
    for (const char* stalled : {"eglSwapBuffers", "glGetQueryObjectuiv"}) {
        const Query gl;
        gl.run();
        gl.swap();
        gl.eglWaitGL();
        {
            const fake::Stall stall(stalled);
            gl.swap();
            stall.waitUntilBlocked();
            // Begins the query a second time while the result of the first use may still be on its
            // way. That result, 1, is now out of date.
            gl.run();
        }
        gl.eglWaitGL();
        // Must be the count after the second begin. An answer of 1 would be the result of the
        // first use.
        EXPECT_EQ(gl.get(GL_QUERY_RESULT), 2U) << stalled;
    }
}

TEST(Glt20Queries, TheCurrentQueryOfATimerHasTheEnginesName) {
    const Query gl;
    GLint current = 0;
    gl.glBeginQueryEXT(GL_TIME_ELAPSED_EXT, gl.name);
    gl.glGetQueryivEXT(GL_TIME_ELAPSED_EXT, GL_CURRENT_QUERY, &current);
    // The driver knows the query by another name, so its own answer would mean nothing to the
    // application.
    EXPECT_EQ(current, static_cast<GLint>(gl.name));
    gl.glGetQueryivEXT(GL_TIMESTAMP_EXT, GL_QUERY_COUNTER_BITS_EXT, &current);
    // The current query was answered without the driver. Only the question about the timestamp's
    // bits got there, through the function without the suffix.
    EXPECT_THAT(argumentsOf("glGetQueryiv", 0), ElementsAre(GL_TIMESTAMP_EXT));
}

}  // namespace
}  // namespace glt20_test
