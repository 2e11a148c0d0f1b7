#include "core/loader.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/host_services.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tables/api.h"

namespace TAVI::Loader {
namespace {

using platform::SharedLibrary;

constexpr const char* driver_suffixes[] = {"mali", "qvx"};

// From the library that serves EGL. It answers for the names that no library exports.
constinit api::eglGetProcAddress::Function* ddk_get_proc_address = nullptr;

struct MatchFile {
    // The path of the file `pattern` in the folder `search` or, unless `exact`, of the first driver
    // there whose name begins with `pattern`.
    static std::optional<std::string> find(const std::string& pattern, const std::string& search,
                                           bool exact) {
        if (!exact) return scan(pattern, search);
        std::string path = search + "/" + pattern;
        return access(path.c_str(), R_OK) == 0 ? std::optional(path) : std::nullopt;
    }

private:
    // Neither the platform's software renderer nor this library and its companions.
    static bool mayBeDriver(std::string_view name) {
        return name != "libGLES_android.so" && name.find("tavi") == std::string_view::npos &&
               name.find("TAVI") == std::string_view::npos && name.ends_with(".so");
    }

    static std::optional<std::string> scan(const std::string& prefix, const std::string& search) {
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(search.c_str()), closedir);
        if (!folder) return std::nullopt;
        while (const dirent* entry = readdir(folder.get())) {
            const std::string_view name = entry->d_name;
            if (entry->d_type != DT_DIR && name.starts_with(prefix) && mayBeDriver(name)) {
                return search + "/" + entry->d_name;
            }
        }
        return std::nullopt;
    }
};

std::optional<std::string> findSystemDriver(const std::string& kind) {
    for (const bool exact : {true, false}) {
        const std::string pattern = "lib" + kind + (exact ? "" : "_");
        for (const char* folder : {platform::kVendorLibraryDir, platform::kSystemLibraryDir}) {
            if (auto path = MatchFile::find(pattern, platform::systemPath(folder), exact)) {
                return path;
            }
        }
    }
    return std::nullopt;
}

SharedLibrary load_system_driver(const std::string& kind) {
    const std::optional<std::string> path = findSystemDriver(kind);
    if (!path) return {};
    SharedLibrary library = SharedLibrary::open(*path);
    if (library) {
        TAVI_LOGD("load [system] driver: %s", path->c_str());
    } else {
        TAVI_LOGE("load_driver(%s): %s", path->c_str(), SharedLibrary::lastError());
    }
    return library;
}

SharedLibrary load_updated_driver(const std::string& kind) {
    for (const char* suffix : driver_suffixes) {
        const std::string name = "lib" + kind + "_" + suffix + ".so";
        if (SharedLibrary library = SharedLibrary::open(name)) {
            TAVI_LOGD("load [updated] driver: %s", name.c_str());
            return library;
        }
    }
    return {};
}

// Stores the function of each of `wanted`, a subsequence of `names`, at its index in `names`.
void resolve(const SharedLibrary& library, void** entry, const char* const* names,
             const char* const* wanted) {
    for (; *wanted; ++names, ++entry) {
        if (std::strcmp(*names, *wanted) != 0) continue;
        ++wanted;
        void* function = library.symbol(*names);
        if (!function && ddk_get_proc_address) function = addressOf(ddk_get_proc_address(*names));
        if (function) *entry = function;
    }
}

// Opens the library of one kind and fills the parts of `hook` that the API mask names.
SharedLibrary load_driver(const std::string& kind, Hook& hook, uint32_t mask) {
    SharedLibrary library = load_updated_driver(kind);
    if (!library) library = load_system_driver(kind);
    if (!library) return library;

    if (mask & kApiEgl) {
        ddk_get_proc_address = api::eglGetProcAddress::cast(library.symbol("eglGetProcAddress"));
        if (!ddk_get_proc_address) {
            TAVI_LOGE("can't find eglGetProcAddress() in EGL driver library");
        }
        resolve(library, hook.egl, TAVI_get_egl_names(), TAVI_get_egl_names());
    }
    if (mask & kApiGles1) {
        resolve(library, hook.gl[kGles1Table], TAVI_get_gl_names(), TAVI_get_gl1_names());
    }
    if (mask & kApiGles2) {
        resolve(library, hook.gl[kGles2Table], TAVI_get_gl_names(), TAVI_get_gl_names());
    }
    return library;
}

}  // namespace

DSO::~DSO() {
    egl.close();
    gles1.close();
    gles2.close();
}

std::unique_ptr<DSO> initDDKHook(Hook& hook) {
    for (size_t index = 0; index < kHookCount; ++index) hook[index] = addressOf(TAVI_noop);

    auto dso = std::make_unique<DSO>();
    dso->egl = load_driver("GLES", hook, kApiAll);
    if (dso->egl) return dso;

    dso->egl = load_driver("EGL", hook, kApiEgl);
    if (!dso->egl) return nullptr;
    dso->gles1 = load_driver("GLESv1_CM", hook, kApiGles1);
    dso->gles2 = load_driver("GLESv2", hook, kApiGles2);
    return dso;
}

}  // namespace TAVI::Loader
