#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "plugins/glt20/util.h"
#include "tables/api.h"
#include "tables/khronos.h"

namespace GLT20::Sorrelby {

class State;

// The arguments of eglMakeCurrent.
struct Binding {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

// One thread's way to the driver, and what the application has made current: the base of both
// Dispatcher and Backend. It has no lock.
class Context {
public:
    // Calls the driver's function for a record type on the calling thread.
    template <class Cmd, class... A>
    typename Cmd::ReturnType Call(A... aArgs) const {
        // Any call may leave an error in the context that is current here, and a binding may make
        // current one that holds an error.
        if constexpr (!std::is_same_v<typename Cmd::Entry, TAVI::api::glGetError>) {
            mMayHoldError = true;
        }
        return mGpuDriver->function<typename Cmd::Entry>(mGles20)(aArgs...);
    }
    // Whether the driver's glGetError on this thread could answer anything but GL_NO_ERROR: not
    // once it has answered that, until the next call.
    bool MayHoldError() const { return mMayHoldError; }
    void NoteNoErrorHeld() { mMayHoldError = false; }

    bool IsGles20() const { return mGles20; }
    void SetGles20(bool aGles20) { mGles20 = aGles20; }

    void SetCurrent(const Binding& aBinding) { mCurrent = aBinding.context ? aBinding : Binding(); }
    const Binding& Current() const { return mCurrent; }
    EGLDisplay CurrentDisplay() const { return mCurrent.display; }
    EGLContext CurrentContext() const { return mCurrent.context; }
    EGLSurface CurrentSurface(EGLint aWhich) const {
        if (aWhich == EGL_DRAW) return mCurrent.draw;
        return aWhich == EGL_READ ? mCurrent.read : EGL_NO_SURFACE;
    }

    // What the next eglGetError answers in place of the driver on this thread, which did not see
    // the last EGL call: the back end made it, or the engine answered it. EGL_SUCCESS counts too.
    void SetEglError(EGLint aError) { mEglError = aError; }
    bool HasPendingEglError() const { return mEglError != kDriversEglError; }
    // Leaves the next answer to the driver again, and answers what was set.
    EGLint ClearEglError() { return std::exchange(mEglError, kDriversEglError); }

    void SetState(std::shared_ptr<State> aState) { mState = std::move(aState); }
    State* GetState() const { return mState.get(); }
    const std::shared_ptr<State>& GetStateReference() const { return mState; }

private:
    const TAVI_hook_t* const mGpuDriver = Util::GetGpuDriver();
    std::shared_ptr<State> mState;
    bool mGles20 = true;                           // the number of the GL table
    static constexpr EGLint kDriversEglError = 0;  // no EGL error has this value
    EGLint mEglError = kDriversEglError;
    Binding mCurrent;
    mutable bool mMayHoldError = true;
};

static_assert(TAVI::kGles1Table == 0 && TAVI::kGles2Table == 1);

}  // namespace GLT20::Sorrelby
