#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/spin.h"
#include "plugins/glt20/state/shared_names.h"
#include "tables/program_inputs.h"

namespace GLT20::Sorrelby {

// A value that several threads may write, and that orders nothing: the application has to order its
// threads' uses of an object itself.
template <class T>
class Relaxed {
public:
    Relaxed(T aValue) : mValue(aValue) {}
    Relaxed& operator=(T aValue) {
        mValue.store(aValue, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return mValue.load(std::memory_order_relaxed); }

private:
    std::atomic<T> mValue;
};

// What the contexts of one share group have in common. For their application threads, and the share
// lock for their back ends too.
class ShareState {
public:
    // A record lasts while anything is bound to it, as the object does.
    struct ObjectData {
        ObjectData(GLuint aName, UseStamp aFirstBound) : mName(aName), mFirstBound(aFirstBound) {}

        const GLuint mName;
        const UseStamp mFirstBound;
        Relaxed<bool> mDeleted = false;  // mName may be another object's by now
    };

    // The frames below are numbers of State's frame counter, and 0 for never.
    struct BufferData : ObjectData {
        using ObjectData::ObjectData;

        Relaxed<GLsizeiptr> mSize = 0;
        Relaxed<GLenum> mUsage = GL_NONE;
        Relaxed<UseStamp> mLastQueuedTransfer = 0;
        Relaxed<bool> mMappedDirectly = false;  // by an application thread in its second context
        Relaxed<uint64_t> mDataFrame = 0;
        Relaxed<uint64_t> mSubDataFrame = 0;
    };

    struct TextureData : ObjectData {
        using ObjectData::ObjectData;

        Relaxed<GLenum> mTarget = GL_NONE;  // fixed by the first bind
        Relaxed<bool> mAttached = false;    // to any framebuffer, ever
        Relaxed<uint64_t> mImageFrame = 0;
        Relaxed<uint32_t> mImageLevels = 0;  // a bit for each level specified in that frame
    };

    using RenderbufferData = ObjectData;
    using SamplerData = ObjectData;

    // What a program's contexts can know of it without asking the driver.
    struct ProgramData {
        explicit ProgramData(GLuint aName) : mName(aName) {}

        const GLuint mName;
        Relaxed<bool> mLinked = false;   // by the last link
        Relaxed<bool> mDeleted = false;  // it lasts while some context uses it
        // The attribute arrays that the executable of the last successful link reads, which stays
        // in use where the program is current while a later link fails.
        Relaxed<uint64_t> mAttribsRead = TAVI::kEveryAttrib;
    };
    using ProgramRecord = std::shared_ptr<ProgramData>;

    // A name that the driver hands out again belongs to a new program: the old one is gone.
    void AddProgram(GLuint aProgram) {
        const std::lock_guard lock(mProgramMutex);
        if (aProgram != 0) {
            mPrograms.insert_or_assign(aProgram, std::make_shared<ProgramData>(aProgram));
        }
    }
    // Also of a deleted program. Null for a name that was never created here.
    ProgramRecord FindProgram(GLuint aProgram) {
        const std::lock_guard lock(mProgramMutex);
        const auto found = mPrograms.find(aProgram);
        return found != mPrograms.end() ? found->second : nullptr;
    }
    // A deleted program is kept while a context of the group uses it.
    void RemoveProgram(GLuint aProgram) {
        const std::lock_guard lock(mProgramMutex);
        const auto found = mPrograms.find(aProgram);
        if (found == mPrograms.end()) return;
        found->second->mDeleted = true;
        if (found->second.use_count() == 1) mPrograms.erase(found);
    }
    // For a context that stops using a program.
    void LeaveProgram(ProgramRecord& aRecord) {
        const ProgramRecord left = std::move(aRecord);
        if (!left || !left->mDeleted) return;
        const std::lock_guard lock(mProgramMutex);
        const auto found = mPrograms.find(left->mName);
        if (found != mPrograms.end() && found->second == left && left.use_count() == 2) {
            mPrograms.erase(found);
        }
    }
    // The driver has no program of that name any more, unless it has been handed out again.
    void ForgetProgram(GLuint aProgram, const ProgramRecord& aRecord) {
        const std::lock_guard lock(mProgramMutex);
        if (const auto found = mPrograms.find(aProgram);
            found != mPrograms.end() && found->second == aRecord) {
            mPrograms.erase(found);
        }
    }
    bool HasProgram(GLuint aProgram) {
        const ProgramRecord program = FindProgram(aProgram);
        return program && !program->mDeleted;
    }

    // The share lock keeps direct texture uploads and replayed texture commands from being inside
    // the driver at once. Nobody places a record or waits for a back end while holding it.
    alignas(TAVI::platform::kCacheLineSeparation) std::recursive_mutex mMutex;

    alignas(TAVI::platform::kCacheLineSeparation)
        NamedObjectSharedManager<BufferData, true> mBuffers;
    NamedObjectSharedManager<TextureData, true> mTextures;
    NamedObjectSharedManager<RenderbufferData, true> mRenderbuffers;
    NamedObjectSharedManager<SamplerData, false> mSamplers;

private:
    std::mutex mProgramMutex;
    std::unordered_map<GLuint, ProgramRecord> mPrograms;  // deleted ones until forgotten
};

// The name to report for a binding.
template <class Data>
GLuint NameOf(const std::shared_ptr<Data>& aBound) {
    return aBound ? aBound->mName : 0;
}

}  // namespace GLT20::Sorrelby
