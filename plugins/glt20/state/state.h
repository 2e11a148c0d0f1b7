#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins/glt20/commands.h"
#include "plugins/glt20/state/debug_output.h"
#include "plugins/glt20/state/remapped_names.h"
#include "plugins/glt20/state/share_state.h"
#include "plugins/glt20/state/state_values.h"
#include "tables/pixel_formats.h"

namespace GLT20::Sorrelby {

// The mirror of one context's GL state: what the driver will have once everything recorded has been
// replayed. Recorders answer queries from it and decide by it whether a call must wait.
//
// It belongs to the application thread on which the context is current, and has no lock. The back
// end touches only its own half of the name tables, the share lock, the query results and
// `mErrorBeforeHeld`, which it writes when a record asks for it and the application thread reads
// only after that record's replay. The fields are grouped by the thread that writes them.
//
// Setters pass over what they cannot hold, and leave the error to the driver. Each topic has a
// source file of its own in this folder.
class State {
public:
    using BufferRecord = std::shared_ptr<ShareState::BufferData>;
    using TextureRecord = std::shared_ptr<ShareState::TextureData>;
    using ObjectRecord = std::shared_ptr<ShareState::ObjectData>;

    // A draw with an array beyond these enabled is awaited.
    static constexpr GLuint kMostAttribs = 32;
    // Names of fixed state that the mirror keeps as it keeps its answers, in the order of their
    // slots.
    static constexpr size_t kFixedCount = 24;
    static constexpr std::array<GLenum, kFixedCount> kFixedNames = {
        GL_FRONT_FACE,
        GL_CULL_FACE_MODE,
        GL_DEPTH_FUNC,
        GL_DEPTH_WRITEMASK,
        GL_COLOR_WRITEMASK,
        GL_BLEND_SRC_RGB,
        GL_BLEND_DST_RGB,
        GL_BLEND_SRC_ALPHA,
        GL_BLEND_DST_ALPHA,
        GL_BLEND_EQUATION_RGB,
        GL_BLEND_EQUATION_ALPHA,
        GL_BLEND_COLOR,
        GL_COLOR_CLEAR_VALUE,
        GL_DEPTH_CLEAR_VALUE,
        GL_DEPTH_RANGE,
        GL_VIEWPORT,
        GL_SCISSOR_BOX,
        GL_POLYGON_OFFSET_FACTOR,
        GL_POLYGON_OFFSET_UNITS,
        GL_SAMPLE_COVERAGE_VALUE,
        GL_SAMPLE_COVERAGE_INVERT,
        GL_LINE_WIDTH,
        GL_GENERATE_MIPMAP_HINT,
        GL_FRAGMENT_SHADER_DERIVATIVE_HINT,
    };

    struct VertexAttribDataRaw {
        GLint mSize = 4;
        GLenum mType = GL_FLOAT;
        uint32_t mElementBytes = 16;
        GLsizei mStride = 0;  // as the pointer call gave it
        GLuint mBindingIndex = 0;
        bool mNormalized = false;
        bool mInteger = false;
        bool mKnown = true;  // false from a call that the driver may have taken differently
        const void* mPointer = nullptr;
    };

    struct VertexBindingData {
        GLuint mBuffer = 0;
        GLuint mDivisor = 0;
    };

    // The masks have a bit for each attribute, and one more that stands for all beyond.
    struct VertexArrayData {
        VertexArrayData();
        void SetBindingIndex(GLuint aAttrib, GLuint aBinding);
        void SetBuffer(GLuint aBinding, GLuint aBuffer);

        GLuint mName = 0;
        uint64_t mEnabledMask = 0;
        uint64_t mClientMask = ~uint64_t{0};  // its binding point has no buffer
        uint64_t mCopyableMask = 0;           // a pointer call to client memory describes it fully
        bool mSharesBindings = false;         // some attribute has left its own binding point
        BufferRecord mElementArrayBinding;
        std::array<VertexAttribDataRaw, kMostAttribs> mAttribs;
        std::array<VertexBindingData, kMostAttribs> mBindings;
    };

    struct FramebufferData {
        GLuint mName = 0;
        std::optional<GLenum> mReadBuffer = GL_COLOR_ATTACHMENT0;  // nothing where only GL knows
    };

    struct TransformFeedbackData {
        GLuint mName = 0;
    };

    struct QueryData {
        GLuint mName = 0;
        GLenum mTarget = GL_NONE;  // fixed by the first begin
        uint64_t mLastPollFrame = 0;

        // Guarded by mQueryMutex.
        uint64_t mEnd = 0;  // which glEndQuery of the context ended it last; 0 for none to poll
        bool mListed = false;
        std::optional<GLuint> mResult;
    };

    struct Stencil {
        GLenum mFail = GL_KEEP;
        GLenum mDepthFail = GL_KEEP;
        GLenum mDepthPass = GL_KEEP;
        GLenum mFunction = GL_ALWAYS;
        GLint mReference = 0;
        // A driver starts the masks at the bits of its stencil buffers, so they are learnt from the
        // context until the application sets them.
        std::optional<GLuint> mValueMask;
        std::optional<GLuint> mWriteMask;
    };

    // Joins the share group of `aShareWith`, or starts one.
    explicit State(const State* aShareWith);

    // Reads the limits and the driver's initial stencil masks, the first time. `aContext` has a
    // context of the same version and configuration current, which the application has not used.
    void Init(const Context& aContext);
    bool IsInitialized() const { return mInitialized; }
    GLuint GetMaxTextureUnit() const { return mMaxTextureUnit; }
    int GetVersion() const { return mVersion; }  // 31 for GLES 3.1

    ShareState& GetShareState() const { return *mShareState; }
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockShareGuard() const {
        return std::unique_lock(mShareState->mMutex);
    }

    // Uploads. Each notes one, and answers whether it repeats an earlier one.
    void AdvanceFrame() { ++mFrame; }
    bool CountBufferData(ShareState::BufferData& aBuffer) const;     // of this frame
    bool CountBufferSubData(ShareState::BufferData& aBuffer) const;  // of this frame or the last
    bool CountTexImageData(ShareState::TextureData& aTexture, GLint aLevel, GLsizei aLevels) const;

    // What GL makes of a change of state, as far as this thread can tell. A change that it
    // refuses raises an error and changes nothing; of one that it may take, only the driver knows.
    enum class Verdict : uint8_t { kAccepted, kRefused, kUnknown };

    // Buffers. The Remove functions also unbind the objects in the context of `aContext`. A bind
    // makes an object of any name; GL refuses only a target that it does not have.
    Verdict SetBufferBinding(GLenum aTarget, GLuint aBuffer, UseStamp aNow);
    void SetBufferBinding(GLenum aTarget, GLuint aIndex, GLuint aBuffer, UseStamp aNow);
    // Null when none is bound, and for a target that is not mirrored.
    ShareState::BufferData* GetBuffer(GLenum aTarget) const;
    GLuint GetBufferBinding(GLenum aTarget) const;
    bool HasElementBuffer() const { return mVertexArray->mElementArrayBinding != nullptr; }
    void SetBufferSize(GLenum aTarget, GLsizeiptr aSize) const;
    // Of a uniform buffer's binding point, whose limits the driver tells: GL refuses an index past
    // them, and a range of no bytes, or one that begins before its buffer or off the driver's
    // alignment. A range that ends past what the mirror knows of its buffer is left to the driver,
    // which may check it only at a draw; so are the other targets.
    Verdict JudgeIndexedBind(GLenum aTarget, GLuint aIndex, GLuint aBuffer);
    Verdict JudgeIndexedBind(GLenum aTarget, GLuint aIndex, GLuint aBuffer, GLintptr aOffset,
                             GLsizeiptr aSize);
    // Whether the buffer bound to `aTarget` is known to hold the range.
    bool HoldsRange(GLenum aTarget, GLintptr aOffset, GLsizeiptr aSize) const;
    void RemoveBuffers(const Context& aContext, const std::vector<BufferRecord>& aBuffers);

    // Vertex arrays.
    bool SetVertexArrayBinding(GLuint aArray);  // false for a name that was not generated
    GLuint GetVertexArrayBinding() const { return mVertexArray->mName; }
    void RemoveVertexArrays(const std::vector<std::shared_ptr<VertexArrayData>>& aArrays);
    Verdict SetVertexAttribEnable(GLuint aIndex, bool aEnable);
    Verdict SetVertexAttribPointer(GLuint aIndex, GLint aSize, GLenum aType, GLboolean aNormalized,
                                   GLsizei aStride, const void* aPointer, bool aInteger = false);
    // For a call that names an attribute and nothing else that GL may refuse.
    Verdict JudgeVertexAttrib(GLuint aIndex) const {
        if (mVersion < 20) return Verdict::kUnknown;
        return aIndex < mMaxVertexAttribs ? Verdict::kAccepted : Verdict::kRefused;
    }
    void SetVertexAttribFormat(GLuint aIndex, GLint aSize, GLenum aType, GLboolean aNormalized,
                               bool aInteger = false);
    void SetVertexAttribBinding(GLuint aIndex, GLuint aBinding);
    Verdict SetVertexDivisor(GLuint aIndex, GLuint aDivisor);
    void SetVertexBindingDivisor(GLuint aBinding, GLuint aDivisor);
    void SetBindVertexBuffer(GLuint aBinding, GLuint aBuffer);
    bool IsVertexAttribMirrored(GLuint aIndex) const;
    // These three are for a mirrored attribute.
    bool IsVertexAttribEnable(GLuint aIndex) const;
    const VertexAttribDataRaw& GetVertexAttribData(GLuint aAttribIndex) const;
    const VertexBindingData& GetVertexBinding(GLuint aAttribIndex) const;
    // A bit for each enabled array that is not in a buffer and that the current program may read.
    // Another context can relink the program meanwhile, so a draw takes this once.
    uint64_t ClientArrays() const {
        return mVertexArray->mEnabledMask & mVertexArray->mClientMask & ArraysRead();
    }
    bool IsVertexAttribUseClientData() const { return ClientArrays() != 0; }
    bool CanCopyClientArrays(uint64_t aArrays) const {
        return (aArrays & ~mVertexArray->mCopyableMask) == 0;
    }
    bool CanCopyClientArrays() const { return CanCopyClientArrays(ClientArrays()); }

    // Textures and samplers.
    void SetActiveTextureBinding(GLenum aUnit);
    GLenum GetActiveTextureBinding() const { return GL_TEXTURE0 + mActiveUnit; }
    // GL also refuses a texture whose first bind fixed another target.
    Verdict SetTextureBinding(GLenum aTarget, GLuint aTexture, UseStamp aNow);
    // Whether GL takes the parameter whatever the texture: the filters and wrap modes of every
    // version, for the targets that sample with them.
    bool TakesTexParameter(GLenum aTarget, GLenum aName, GLint aValue) const;
    // Of the active unit. Null for texture 0, and for a target that is not mirrored.
    ShareState::TextureData* GetTexture(GLenum aTarget) const;
    GLuint GetTextureBinding(GLenum aTarget) const;
    void RemoveTextures(const Context& aContext, const std::vector<TextureRecord>& aTextures);
    bool SetSamplerBinding(GLuint aUnit, GLuint aSampler);  // false for a name that is not in use
    GLuint GetSamplerBinding() const { return mTextureUnits[mActiveUnit].mSamplerBinding; }
    void RemoveSamplers(const std::vector<ObjectRecord>& aSamplers);

    // Framebuffers and renderbuffers.
    // Any name may be bound: the back end makes the driver's object first.
    Verdict SetFramebufferBinding(GLenum aTarget, GLuint aFramebuffer);
    // GL takes a clear of the default framebuffer while the context has one, and of no more than
    // the three buffers.
    Verdict JudgeClear(GLbitfield aMask, bool aHasDrawSurface) const {
        constexpr GLbitfield kBuffers =
            GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        const bool takes = mVersion >= 20 && (aMask & ~kBuffers) == 0 && aHasDrawSurface &&
                           mDrawFramebuffer->mName == 0;
        return takes ? Verdict::kAccepted : Verdict::kUnknown;
    }
    GLuint GetFramebufferBinding(GLenum aTarget) const;
    void RemoveFramebuffers(const std::vector<std::shared_ptr<FramebufferData>>& aFramebuffers);
    void SetFramebufferTexture(GLuint aTexture) const;
    void SetReadBuffer(GLenum aMode);
    std::optional<GLenum> GetReadBuffer() const { return mReadFramebuffer->mReadBuffer; }
    void SetRenderbufferBinding(GLuint aRenderbuffer);
    GLuint GetRenderbufferBinding() const { return NameOf(mRenderbufferBinding); }
    void RemoveRenderbuffers(const std::vector<ObjectRecord>& aRenderbuffers);

    // Stencil, capabilities, the program and transform feedback.
    Verdict SetStencilOp(GLenum aFace, GLenum aFail, GLenum aDepthFail, GLenum aDepthPass);
    Verdict SetStencilFunc(GLenum aFace, GLenum aFunction, GLint aReference, GLuint aMask);
    Verdict SetStencilMask(GLenum aFace, GLuint aMask);
    const Stencil& GetStencil(GLenum aFace) const;
    // How uploads read client memory and pixel reads write it. The driver refuses what this does
    // not take.
    Verdict SetPixelStore(GLenum aName, GLint aValue);
    const TAVI::UnpackState& GetUnpack() const { return mUnpack; }
    Verdict SetStencilClear(GLint aValue) {
        mStencilClear = aValue;
        return Verdict::kAccepted;
    }
    GLint GetStencilClear() const { return mStencilClear; }
    static bool MayBeCapability(GLenum aValue) { return aValue >= 0x100 && aValue <= 0xFFFF; }
    // Those whose state the mirror answers for: what every context of its version can enable. Of
    // any other, only the driver knows whether it exists.
    bool IsCoreCapability(GLenum aCapability) const;
    void SetEnable(GLenum aCapability, bool aEnable);
    void SetEnable(GLenum aCapability, GLuint aIndex, bool aEnable);
    // Whether the driver may have taken an enable, for what a draw reads.
    bool MayBeEnabled(GLenum aCapability) const;
    // Nothing where only the driver knows.
    std::optional<bool> GetEnable(GLenum aCapability) const;
    std::optional<bool> GetEnable(GLenum aCapability, GLuint aIndex) const;
    // GL refuses a program whose last link failed, and any change while transform feedback is
    // active and not paused. A feedback that has been begun or resumed may have been refused, so
    // the mirror then leaves the program in use to the driver, until the next change after the
    // feedback has ended or paused.
    Verdict UseProgram(GLuint aProgram);
    // False after glEndTransformFeedback and glPauseTransformFeedback, whether GL took them or not.
    void NoteFeedbackMayRun(bool aMayRun) { mFeedbackMayRun = aMayRun; }
    std::optional<GLuint> GetUseProgram() const { return mUseProgram; }
    // The arrays that a draw's vertex stage reads. Every one where a pipeline may supply the stage,
    // or where the program in use is not known: such a draw is then made with the application's
    // own pointers, since an array that the stage does not read may point at memory long freed.
    uint64_t ArraysRead() const {
        return mProgram ? mProgram->attribs_read.load(std::memory_order_relaxed)
                        : TAVI::kEveryAttrib;
    }
    bool KnowsArraysRead() const { return mProgram != nullptr; }
    bool SetTransformFeedbackBinding(GLuint aName);  // false for a name that was not generated
    GLuint GetTransformFeedbackBinding() const { return mTransformFeedbackBinding; }
    void RemoveTransformFeedbacks(const std::vector<std::shared_ptr<TransformFeedbackData>>& aGone);

    // Fixed-function state of rasterisation, blending, clears and pixel storage. Null where only
    // the driver knows the value: one that it may clamp, or one set by a call that it may refuse.
    // The answer is kept as it is read, so that a glGet after each change copies nothing of it;
    // where it is not, it is put in `aScratch`.
    const StateAnswer* GetFixed(GLenum aName, StateAnswer& aScratch) const;
    // Changes that a program may make before each draw, each an enum's check and a few stores:
    // inlined into their recorders, which then make no call.
    Verdict SetFrontFace(GLenum aMode) {
        const bool valid = aMode == GL_CW || aMode == GL_CCW;
        return SetFixed<GL_FRONT_FACE>(Judge(!valid, true), StateValue::Unsigned(aMode));
    }
    Verdict SetCullFace(GLenum aMode) {
        const bool valid = aMode == GL_FRONT || aMode == GL_BACK || aMode == GL_FRONT_AND_BACK;
        return SetFixed<GL_CULL_FACE_MODE>(Judge(!valid, true), StateValue::Unsigned(aMode));
    }
    Verdict SetDepthFunc(GLenum aFunction) {
        const bool valid = aFunction >= GL_NEVER && aFunction <= GL_ALWAYS;
        return SetFixed<GL_DEPTH_FUNC>(Judge(!valid, true), StateValue::Unsigned(aFunction));
    }
    Verdict SetDepthMask(GLboolean aFlag);
    Verdict SetColorMask(GLboolean aRed, GLboolean aGreen, GLboolean aBlue, GLboolean aAlpha);
    Verdict SetBlendFunc(GLenum aSourceRgb, GLenum aDestinationRgb, GLenum aSourceAlpha,
                         GLenum aDestinationAlpha);
    Verdict SetBlendEquation(GLenum aModeRgb, GLenum aModeAlpha);
    // A change of one draw buffer's blending or mask; the first's is the one that glGet answers.
    Verdict SetDrawBufferState(GLuint aBuffer, GLenum aName);
    // Follows a call that the mirror does not judge. A name stands for those that change with it.
    void ForgetFixed(GLenum aName);
    Verdict SetBlendColor(GLfloat aRed, GLfloat aGreen, GLfloat aBlue, GLfloat aAlpha);
    Verdict SetClearColor(GLfloat aRed, GLfloat aGreen, GLfloat aBlue, GLfloat aAlpha);
    Verdict SetClearDepth(GLfloat aDepth);
    Verdict SetDepthRange(GLfloat aNear, GLfloat aFar);
    Verdict SetViewport(GLint aX, GLint aY, GLsizei aWidth, GLsizei aHeight);
    Verdict SetScissor(GLint aX, GLint aY, GLsizei aWidth, GLsizei aHeight);
    Verdict SetPolygonOffset(GLfloat aFactor, GLfloat aUnits);
    Verdict SetSampleCoverage(GLfloat aValue, GLboolean aInvert);
    Verdict SetLineWidth(GLfloat aWidth);
    Verdict SetHint(GLenum aTarget, GLenum aMode);

    // Queries.
    bool BeginQuery(GLenum aTarget, GLuint aQuery);  // false for a name that was not generated
    void EndQuery(GLenum aTarget);
    void CountQuery(GLuint aQuery);  // glQueryCounterEXT
    std::optional<GLuint> GetQueryBinding(GLenum aTarget) const;
    // Nothing when the back end has to be asked.
    std::optional<GLuint> GetQueryObject(GLuint aQuery, GLenum aName);
    // The application is about to learn the result from the driver itself.
    void NoteQueryAsked(GLuint aQuery);
    void RemoveQuerys(const std::vector<std::shared_ptr<QueryData>>& aQueries);
    // These two are the back end's. UpdateQuery fetches the results that have become available;
    // without `aEndedFirst`, a query is not asked about the first time that it is passed.
    void NoteEndQueryReplayed() { ++mReplayedEnds; }
    void UpdateQuery(const Context& aContext, bool aEndedFirst);

    // Deletions of shared objects. Until the last is replayed, a name that this thread takes for
    // free may still be the driver's object.
    void NoteDeletion(UseStamp aStamp) { mLastDeletion = aStamp; }
    UseStamp LastDeletion() const { return mLastDeletion; }

    // An error of the second context that the engine has taken from the driver for the
    // application. Only the first is kept; answers whether it is.
    bool HoldError(GLenum aError) {
        if (aError == GL_NO_ERROR || mHeldError != GL_NO_ERROR) return false;
        mHeldError = aError;
        return true;
    }
    // Points a record's result where the back end writes its error of the calls recorded before
    // the held one arose. That error comes first once it has been replayed.
    void AskErrorBeforeHeld(GLenum*& aResult) {
        aResult = &mErrorBeforeHeld;
        mAsksErrorBeforeHeld = true;
    }
    bool AwaitsErrorBeforeHeld() const { return mAsksErrorBeforeHeld; }
    // The first error in call order, or GL_NO_ERROR; none is held afterwards. The back end must
    // have replayed what AskErrorBeforeHeld asked.
    GLenum TakeHeldError() {
        const GLenum held = std::exchange(mHeldError, GL_NO_ERROR);
        if (!std::exchange(mAsksErrorBeforeHeld, false)) return held;
        const GLenum before = std::exchange(mErrorBeforeHeld, GL_NO_ERROR);
        return before != GL_NO_ERROR ? before : held;
    }

    DebugOutput& Debug() { return mDebug; }
    const DebugOutput& Debug() const { return mDebug; }

    // The table of the kind of object that a GL identifier names.
    template <GLenum Kind>
    auto& Names() {
        if constexpr (Kind == GL_VERTEX_ARRAY) return mVertexArrays;
        if constexpr (Kind == GL_FRAMEBUFFER) return mFramebuffers;
        if constexpr (Kind == GL_TRANSFORM_FEEDBACK) return mTransformFeedbacks;
        if constexpr (Kind == GL_QUERY) return mQueries;
        if constexpr (Kind == GL_BUFFER) return mShareState->mBuffers;
        if constexpr (Kind == GL_TEXTURE) return mShareState->mTextures;
        if constexpr (Kind == GL_RENDERBUFFER) return mShareState->mRenderbuffers;
        if constexpr (Kind == GL_SAMPLER) return mShareState->mSamplers;
    }
    // The driver's name of an object that a label names. Only this context's own kinds of object
    // are renamed.
    GLuint DriverName(GLenum aIdentifier, GLuint aName) {
        switch (aIdentifier) {
            case GL_VERTEX_ARRAY:
            case GL_VERTEX_ARRAY_OBJECT_EXT:
                return mVertexArrays.MapToDKK(aName);
            case GL_QUERY:
            case GL_QUERY_OBJECT_EXT:
                return mQueries.MapToDKK(aName);
            case GL_FRAMEBUFFER:
                return mFramebuffers.MapToDKK(aName);
            case GL_TRANSFORM_FEEDBACK:
                return mTransformFeedbacks.MapToDKK(aName);
            default:
                return aName;
        }
    }

private:
    using QueryRecord = std::shared_ptr<QueryData>;

    static constexpr size_t kBufferTargetCount = 12;  // the element array is a vertex array's
    static constexpr size_t kTextureTargetCount = 9;
    static constexpr size_t kQueryTargetCount = 5;

    struct TextureUnitData {
        std::array<TextureRecord, kTextureTargetCount> mTextureBindings;
        GLuint mSamplerBinding = 0;
    };

    const BufferRecord* FindBufferBinding(GLenum aTarget) const;
    void UnbindBuffer(const Context& aContext, const BufferRecord& aBuffer);
    void DetachVertexBuffer(GLuint aBuffer);
    bool SetFormat(GLuint aIndex, GLint aSize, GLenum aType, GLboolean aNormalized, bool aInteger);
    TextureUnitData& GetTextureUnit(GLuint aUnit);
    template <class Change>
    Verdict ChangeStencil(GLenum aFace, Change aChange);
    // The slot of a name in mFixed, or kFixedCount.
    static size_t FixedSlot(GLenum aName);
    static constexpr size_t FixedSlotOf(GLenum aName) {
        size_t slot = 0;
        while (slot < kFixedCount && kFixedNames[slot] != aName) ++slot;
        return slot;
    }
    static std::array<StateAnswer, kFixedCount> InitialFixed();
    // GL refuses what is certainly wrong. What it may take is left to the driver.
    static constexpr Verdict Judge(bool aRefused, bool aAccepted) {
        if (aRefused) return Verdict::kRefused;
        return aAccepted ? Verdict::kAccepted : Verdict::kUnknown;
    }
    // Sets the values of a slot's name as GL takes them, or forgets them where it may not. Before
    // GLES 2 the same calls take other values, and the mirror answers none of them. A change writes
    // only the values that the slot keeps.
    Verdict SetFixedAt(size_t aSlot, Verdict aVerdict, const StateAnswer& aAnswer) {
        if (aVerdict == Verdict::kAccepted) mFixed[aSlot].Take(aAnswer);
        if (aVerdict == Verdict::kUnknown) mFixed[aSlot].mCount = 0;
        return mVersion < 20 ? Verdict::kUnknown : aVerdict;
    }
    template <GLenum kName>
    Verdict SetFixed(Verdict aVerdict, const StateAnswer& aAnswer) {
        constexpr size_t kSlot = FixedSlotOf(kName);
        static_assert(kSlot < kFixedCount, "a name that the mirror keeps");
        return SetFixedAt(kSlot, aVerdict, aAnswer);
    }
    static std::unordered_map<GLenum, uint64_t> InitialEnables();
    void ForgetResult(QueryData& aQuery);
    void AdoptEndedQueries();
    bool PollQuery(const Context& aContext, QueryData& aQuery);

    // The application thread's, but for mErrorBeforeHeld: the back end's while a record that asks
    // for it waits to be replayed, the application thread's after.
    UseStamp mLastDeletion = 0;
    GLenum mHeldError = GL_NO_ERROR;
    GLenum mErrorBeforeHeld = GL_NO_ERROR;
    bool mAsksErrorBeforeHeld = false;

    // The application thread's; the back end adds to its inboxes, under their own lock.
    DebugOutput mDebug;

    // Each with a half for either thread, which share nothing: the application thread's follows
    // the calls as they are made, the back end's as they are replayed.

    NamedObjectRemappedManager<VertexArrayData, false, Cmd_glGenVertexArrays,
                               Cmd_glDeleteVertexArrays, Cmd_glBindVertexArray>
        mVertexArrays;
    NamedObjectRemappedManager<FramebufferData, true, Cmd_glGenFramebuffers,
                               Cmd_glDeleteFramebuffers, Cmd_glBindFramebuffer>
        mFramebuffers;
    NamedObjectRemappedManager<TransformFeedbackData, false, Cmd_glGenTransformFeedbacks,
                               Cmd_glDeleteTransformFeedbacks, Cmd_glBindTransformFeedback>
        mTransformFeedbacks;
    NamedObjectRemappedManager<QueryData, false, Cmd_glGenQueries, Cmd_glDeleteQueries,
                               Cmd_glBeginQuery>
        mQueries;

    // Both threads read this, so nothing that changes lies next to it.
    alignas(TAVI::platform::kCacheLineSeparation) const std::shared_ptr<ShareState> mShareState;

    // The application thread's.
    alignas(TAVI::platform::kCacheLineSeparation) std::shared_ptr<VertexArrayData> mVertexArray;
    uint64_t mFrame = 2;  // so that 0 is neither this frame nor the last
    bool mInitialized = false;
    GLuint mMaxTextureUnit = 32;
    GLuint mMaxVertexAttribs = 16;
    GLuint mMaxVertexAttribBindings = 16;
    GLuint mMaxUniformBufferBindings = 0;  // 0 where the driver did not tell
    GLuint mUniformBufferAlignment = 0;
    GLuint mMaxDrawBuffers = 16;
    GLint mMaxViewportWidth = 0;  // none known
    GLint mMaxViewportHeight = 0;
    int mVersion = 32;

    std::array<BufferRecord, kBufferTargetCount> mBufferBindings;
    std::map<std::pair<GLenum, GLuint>, GLuint> mIndexedBufferBindings;

    std::vector<TextureUnitData> mTextureUnits{1};  // up to the highest unit ever named
    GLuint mActiveUnit = 0;

    std::shared_ptr<FramebufferData> mDrawFramebuffer;
    std::shared_ptr<FramebufferData> mReadFramebuffer;
    ObjectRecord mRenderbufferBinding;

    Stencil mStencilFront;
    Stencil mStencilBack;
    GLint mStencilClear = 0;
    TAVI::UnpackState mUnpack;
    TAVI::UnpackState mPack;  // its alignment, row length and skips
    std::array<StateAnswer, kFixedCount> mFixed = InitialFixed();
    std::unordered_map<GLenum, uint64_t> mEnables = InitialEnables();  // a bit for each index
    std::optional<GLuint> mUseProgram = 0;  // nothing where only the driver knows
    bool mFeedbackMayRun = false;
    TAVI::ProgramTable::Record mProgram;  // of a known, linked mUseProgram other than 0
    GLuint mTransformFeedbackBinding = 0;

    std::array<QueryRecord, kQueryTargetCount> mQueryBindings;
    uint64_t mEnds = 0;

    // Both threads': never held during a call of the driver.
    alignas(TAVI::platform::kCacheLineSeparation) std::mutex mQueryMutex;
    std::vector<QueryRecord> mEndedQueries;  // guarded by it
    // The back end's.
    std::vector<QueryRecord> mPendingQueries;
    uint64_t mReplayedEnds = 0;
};

// The place of a value in a list, or the list's size.
template <size_t Size>
constexpr size_t IndexIn(const std::array<GLenum, Size>& aList, GLenum aValue) {
    size_t index = 0;
    while (index < Size && aList[index] != aValue) ++index;
    return index;
}

}  // namespace GLT20::Sorrelby
