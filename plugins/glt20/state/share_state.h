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

    // Of a program that has been made and not deleted.
    bool HasProgram(GLuint aProgram) const {
        const TAVI::ProgramTable::Record program = mPrograms.find(aProgram);
        return program && !program->deleted;
    }

    // The share lock keeps direct texture uploads and replayed texture commands from being inside
    // the driver at once. Nobody places a record or waits for a back end while holding it.
    alignas(TAVI::platform::kCacheLineSeparation) std::recursive_mutex mMutex;

    alignas(TAVI::platform::kCacheLineSeparation)
        NamedObjectSharedManager<BufferData, true> mBuffers;
    NamedObjectSharedManager<TextureData, true> mTextures;
    NamedObjectSharedManager<RenderbufferData, true> mRenderbuffers;
    NamedObjectSharedManager<SamplerData, false> mSamplers;
    TAVI::ProgramTable mPrograms;
};

// The name to report for a binding.
template <class Data>
GLuint NameOf(const std::shared_ptr<Data>& aBound) {
    return aBound ? aBound->mName : 0;
}

}  // namespace GLT20::Sorrelby
