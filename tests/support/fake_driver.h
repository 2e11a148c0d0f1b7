#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/khronos.h"
#include "tests/support/bits.h"

#pragma GCC visibility push(default)

// The controls of the fake driver, a real shared library that the layer loads like any other. Test
// programs link it too, and so share its state. Any thread may call these.
//
// The driver has every entry point. What it does for them is in fake_egl.cpp and fake_gl.cpp; a
// function that they do not name does nothing and answers zero, or EGL_TRUE for an EGLBoolean.
namespace fake {

using test::Bits;

struct Call {
    std::string_view name;
    bool from_gles1_library = false;  // tells GL table 0 from 1 when the driver is split
    std::vector<Bits> args;
    Bits result = 0;
    pid_t thread = 0;
    std::string thread_name;
    EGLContext context = EGL_NO_CONTEXT;            // current on that thread as the call began
    std::map<size_t, std::vector<uint8_t>> memory;  // by argument; see capture()

    template <class T>
    T arg(size_t position) const {
        return test::fromBits<T>(args.at(position));
    }

    // The captured memory of an argument, as an array.
    template <class T>
    std::vector<T> pointee(size_t position) const {
        const std::vector<uint8_t>& bytes = memory.at(position);
        std::vector<T> values(bytes.size() / sizeof(T));
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
};

// Forgets every call, setting and object.
void reset();

// The calls that have finished, in that order: all of them, or those of one function.
std::vector<Call> calls(std::string_view name = {});
// The last of them. Ends the program when there is none.
Call lastCall(std::string_view name);
void clearCalls();
// Blocks until that many calls of the function are in the record.
void waitForCalls(std::string_view name, size_t count = 1);
// On after reset(). Off, the driver allocates nothing that lasts for a call.
void setRecording(bool on);

// Leaves a function out of the driver. Before the layer is loaded; it has no effect on the GLES 1.x
// library of a split driver.
void omit(std::string_view name);

// Replaces what a function does; an empty handler brings that back. The handler runs on the calling
// thread with no lock held, and may itself call behave().
using Handler = std::function<Bits(Call&)>;
void on(std::string_view name, Handler handler);
Bits behave(Call& call);

// Makes a function do nothing, answer zero and raise `error`, an EGL or GL error by its name.
void fail(std::string_view name, unsigned error);

// Records the memory behind a pointer argument, as it is when the driver runs the call.
void capture(std::string_view name, size_t position, std::function<size_t(const Call&)> size);
void capture(std::string_view name, size_t position, size_t size);

// While it lives, every call of `name` (by default of any function) blocks before it does anything,
// on all threads but the one that made the stall.
class Stall {
public:
    explicit Stall(std::string_view name = {});
    ~Stall() { release(); }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;

    void waitUntilBlocked() const;
    // From any thread.
    void release();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The driver keeps a value in its thread word while a context is current, and null otherwise. These
// are the names of the calls that found something else there.
std::vector<std::string> callsWithForeignWord();
// What the driver expects there on the calling thread.
void* ownWord();

// From now on each context that is made files an exit handler, as a driver may when it sets one
// up. Each handler notes the calls that other threads are inside of when it runs, and those that
// they begin after the first of them has run: as "thread name: function".
void fileExitHandlersWithContexts();
std::vector<std::string> callsDuringExit();

// Contexts and syncs that have been created and not destroyed.
size_t liveContexts();
size_t liveSyncs();
// The thread on which a context is current, or 0.
pid_t threadOf(EGLContext context);

// For the driver's own functions.
Bits dispatch(const char* name, bool from_gles1_library, Bits fallback,
              std::initializer_list<Bits> args);

}  // namespace fake

#pragma GCC visibility pop
