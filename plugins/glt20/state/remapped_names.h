#pragma once

#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/spin.h"
#include "plugins/glt20/context.h"

namespace GLT20::Sorrelby {

// No driver hands this name out, so it provokes the driver's error for a name that does not exist.
inline constexpr GLuint kUnknownName = 0xFFFFFFFF;

// The names of one kind of object that contexts do not share. The engine hands them out itself, at
// once, and the back end makes the driver's objects later.
//
// The table has two halves that share nothing, and so needs no lock. The application thread's half
// follows the calls as they are made, and the back end's follows the same calls as they are
// replayed; a name that is deleted and made again is right in both.
//
// With `MadeAtBind` any name may be bound; without, only a generated one. 0 stands for the driver's
// 0 and is never removed.
template <class Data, bool MadeAtBind, class GenCmd, class DeleteCmd, class BindCmd>
class NamedObjectRemappedManager {
public:
    using Record = std::shared_ptr<Data>;

    // The application thread's half.

    // Gives 0 once every name is in use.
    void Gen(std::span<GLuint> aNames) {
        for (GLuint& name : aNames) name = TakeName();
    }

    // The record of a name that is being bound, made if this is its first time. Empty for a name
    // that cannot be bound.
    const Record& Get(GLuint aName) {
        const auto entry = MadeAtBind ? mObjects.try_emplace(aName).first : mObjects.find(aName);
        if (entry == mObjects.end()) return mNoRecord;
        if (!entry->second) (entry->second = std::make_shared<Data>())->mName = aName;
        return entry->second;
    }

    // What glIs* answers.
    bool Is(GLuint aName) const {
        const auto entry = mObjects.find(aName);
        return aName != 0 && entry != mObjects.end() && entry->second;
    }

    // Answers the records of those that had one.
    std::vector<Record> Delete(std::span<const GLuint> aNames) {
        std::vector<Record> removed;
        for (const GLuint name : aNames) {
            if (name == 0) continue;
            if (auto entry = mObjects.extract(name); entry && entry.mapped()) {
                removed.push_back(std::move(entry.mapped()));
            }
        }
        return removed;
    }

    // The back end's half.

    void GenDDK(const Context& aContext, std::span<const GLuint> aNames) {
        if (aNames.empty()) return;
        mScratch.assign(aNames.size(), 0);
        aContext.Call<GenCmd>(static_cast<GLsizei>(mScratch.size()), mScratch.data());
        for (size_t i = 0; i < aNames.size(); ++i) mDdkNames.try_emplace(aNames[i], mScratch[i]);
    }

    // `aTarget` is what comes before the name in the driver's function, if anything.
    template <class... Target>
    void BindDDK(const Context& aContext, GLuint aName, Target... aTarget) {
        if (MadeAtBind && !mDdkNames.contains(aName)) GenDDK(aContext, {&aName, 1});
        aContext.Call<BindCmd>(aTarget..., MapToDKK(aName));
    }

    void DeleteDDK(const Context& aContext, std::span<const GLuint> aNames) {
        mScratch.clear();
        for (const GLuint name : aNames) {
            if (name == 0) continue;
            if (const auto entry = mDdkNames.extract(name)) mScratch.push_back(entry.mapped());
        }
        if (mScratch.empty()) return;
        aContext.Call<DeleteCmd>(static_cast<GLsizei>(mScratch.size()), mScratch.data());
    }

    GLuint MapToDKK(GLuint aName) const {
        const auto entry = mDdkNames.find(aName);
        return entry != mDdkNames.end() ? entry->second : kUnknownName;
    }

private:
    static constexpr GLuint kLargestName = 0xFFFFFF;

    GLuint TakeName() {
        if (mObjects.size() > kLargestName) return 0;
        while (!mObjects.try_emplace(++mCounter & kLargestName).second) continue;
        return mCounter & kLargestName;
    }

    uint32_t mCounter = 0;
    std::unordered_map<GLuint, Record> mObjects = {{0, nullptr}};  // empty until the first bind
    const Record mNoRecord;

    alignas(TAVI::platform::kCacheLineSeparation) std::unordered_map<GLuint, GLuint> mDdkNames = {
        {0, 0}};
    std::vector<GLuint> mScratch;
};

}  // namespace GLT20::Sorrelby
