#include "plugins/glt20/dispatcher.h"

#include <cstdlib>

#include "platform/properties.h"
#include "platform/thread_words.h"
#include "plugins/glt20/shutdown.h"

namespace GLT20::Sorrelby {
namespace {

// More than the copies of an ordinary frame, which then never waits for this reason.
constexpr size_t kFrameMemoryLimit = 16 << 20;

uint64_t ReadFeatures() {
    const std::string conformance = TAVI::platform::property("persist.glt.conformance", "0");
    if (std::strtol(conformance.c_str(), nullptr, 10) == 1) return 0;
    return 1 << static_cast<int>(Feature::FrontEglError) |
           1 << static_cast<int>(Feature::AsyncEglResult);
}

// What the driver says of a context that the engine does not split: one that it was not told of,
// or one that could not be split. It has just been made current, so the EGL error that a refused
// question leaves is dropped.
bool IsGles1(const Context& aContext, const Binding& aBinding) {
    if (!aBinding.context) return false;
    EGLint type = EGL_NONE;
    EGLint version = 0;
    const TAVI::EglMessages::Own own;
    const auto query = [&](EGLint aAttribute, EGLint& aValue) {
        if (aContext.Call<Cmd_eglQueryContext>(aBinding.display, aBinding.context, aAttribute,
                                               &aValue) != EGL_FALSE) {
            return true;
        }
        aContext.Call<Cmd_eglGetError>();
        return false;
    };
    return query(EGL_CONTEXT_CLIENT_TYPE, type) && type == EGL_OPENGL_ES_API &&
           query(EGL_CONTEXT_CLIENT_VERSION, version) && version < 2;
}

}  // namespace

Dispatcher::Dispatcher()
    : mFeatures(ReadFeatures()), mDefaultState(std::make_shared<State>(nullptr)) {
    SetState(mDefaultState);
    mFrameMemory[mFrame].Reset(FrameMemory::kPageSize);
}

Dispatcher* Dispatcher::Create() {
    auto* dispatcher = new Dispatcher;
    Shutdown::Add(dispatcher);
    *Util::GetTls() = dispatcher;
    return dispatcher;
}

Dispatcher* Dispatcher::FindCurrent() {
    if (!Util::GetGpuDriver() || !TAVI::platform::threadWordAt(host_descriptor.tls_offset)) {
        return nullptr;
    }
    return static_cast<Dispatcher*>(*Util::GetTls());
}

void Dispatcher::ReleaseCurrent() {
    const std::unique_ptr<Dispatcher> dispatcher(
        static_cast<Dispatcher*>(std::exchange(*Util::GetTls(), nullptr)));
    if (!dispatcher) return;
    Shutdown::Remove(dispatcher.get());
    if (dispatcher->GetBackend()) Shutdown::ReleaseSecondContextAtThreadExit();
    // The back end makes what is left of the thread's calls as it ends, and the program hears of
    // their failures on this thread still.
    dispatcher->DestroyBackendAndState();
    dispatcher->mEglMessages.Deliver();
}

void Dispatcher::BackendDeleter::operator()(Backend* aBackend) const {
    Shutdown::Remove(aBackend);
    delete aBackend;
}

Backend* Dispatcher::StartedBackend() {
    if (mBackend) return mBackend.get();
    mBackend.reset(Backend::Start(&mEglMessages).release());
    if (!mBackend) return nullptr;
    Shutdown::Add(mBackend.get());
    if (!mEndHook) mEndHook.emplace(Shutdown::DrainOwnBackend);
    if (mApi != EGL_OPENGL_ES_API) SetApi(mApi);
    return mBackend.get();
}

void Dispatcher::SetupBackendAndState(const EGLContextInfo* aInfo) {
    mBackendIfSplit = aInfo ? mBackend.get() : nullptr;
    SetGles20(aInfo ? aInfo->mGles20 : !IsGles1(*this, Current()));
    SetState(aInfo ? aInfo->mState : mDefaultState);
    if (mBackend) {
        // The back end has just made its own call and waits for the next record, so that this
        // waits for nothing.
        mBackend->FlushAndWait();
        mBackend->SetGles20(IsGles20());
        mBackend->SetState(GetStateReference());
    }
    UpdateFreedom();
}

// Also at the thread's exit, when the driver cannot be called.
void Dispatcher::DestroyBackendAndState() {
    mBackend.reset();
    mBackendIfSplit = nullptr;
    mBackendIfFree = nullptr;
    SetState(mDefaultState);
}

void Dispatcher::SetApi(EGLenum aApi) {
    mApi = aApi;
    if (mBackend) mBackend->Await<Cmd_eglBindAPI>({aApi});
}

void Dispatcher::AdvanceFrameMemory() {
    mFrameNeed.Note(mFrameMemory[mFrame].TotalUsed());
    mFrameNeed.EndFrame();
    mFrame = (mFrame + 1) % mFrameMemory.size();
    mFrameMemory[mFrame].Reset(mFrameNeed.Get());
    GetState()->AdvanceFrame();
}

void Dispatcher::RecycleFrameMemoryIfFull() {
    FrameMemory& arena = mFrameMemory[mFrame];
    if (arena.TotalUsed() < kFrameMemoryLimit) return;
    mBackendIfSplit->FlushAndWait();
    mFrameNeed.Note(arena.TotalUsed());
    arena.Reset(mFrameNeed.Get());
}

size_t Dispatcher::FrameMemoryKept() const {
    size_t kept = 0;
    for (const FrameMemory& arena : mFrameMemory) kept += arena.Kept();
    return kept;
}

}  // namespace GLT20::Sorrelby
