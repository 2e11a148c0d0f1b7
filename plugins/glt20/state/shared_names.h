#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "plugins/glt20/record.h"

namespace GLT20::Sorrelby {

// The names of one kind of object that a share group has, with the engine's record of each object.
// The names are the driver's own. For the application threads of the group.
//
// It has a lock of its own rather than the share lock, which a back end holds while it is inside
// the driver: a bind must not wait for that.
//
// With `MadeAtBind` an object comes into being when its name is first bound, and any name may be;
// without, when its name is generated.
template <class Data, bool MadeAtBind>
class NamedObjectSharedManager {
public:
    using Record = std::shared_ptr<Data>;

    void Add(std::span<const GLuint> aNames) {
        const std::lock_guard lock(mMutex);
        for (const GLuint name : aNames) mObjects.try_emplace(name);
    }

    // The record of a name that is being bound, made if this is its first time. Empty for 0 and for
    // a name that cannot be bound.
    Record Get(GLuint aName, UseStamp aNow) { return Lookup(aName, aNow, MadeAtBind); }
    // The same for a call that accepts only names in use.
    Record Find(GLuint aName) { return Lookup(aName, 0, false); }

    // Whether the name is in use: generated or bound, and not deleted since.
    bool Has(GLuint aName) {
        const std::lock_guard lock(mMutex);
        return mObjects.contains(aName);
    }

    // What glIs* answers.
    bool Is(GLuint aName) {
        const std::lock_guard lock(mMutex);
        const auto found = mObjects.find(aName);
        return aName != 0 && found != mObjects.end() && (!MadeAtBind || found->second);
    }

    // Answers the records of those that had one, marked as deleted.
    std::vector<Record> Remove(std::span<const GLuint> aNames) {
        std::vector<Record> removed;
        const std::lock_guard lock(mMutex);
        for (const GLuint name : aNames) {
            if (auto entry = mObjects.extract(name); entry && entry.mapped()) {
                removed.emplace_back(std::move(entry.mapped()))->mDeleted = true;
            }
        }
        return removed;
    }

private:
    Record Lookup(GLuint aName, UseStamp aNow, bool aAnyName) {
        if (aName == 0) return nullptr;
        const std::lock_guard lock(mMutex);
        const auto entry = aAnyName ? mObjects.try_emplace(aName).first : mObjects.find(aName);
        if (entry == mObjects.end()) return nullptr;
        if (!entry->second) entry->second = std::make_shared<Data>(aName, aNow);
        return entry->second;
    }

    std::mutex mMutex;
    std::unordered_map<GLuint, Record> mObjects;  // a record is empty until it is asked for
};

}  // namespace GLT20::Sorrelby
