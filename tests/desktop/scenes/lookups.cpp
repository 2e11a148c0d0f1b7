// Every function of every extension that the driver offers, looked up as a program that uses the
// extension does. The layer's lists are older than some drivers' extensions, and a null function
// of an extension that the driver names is a crash in such a program.

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "tests/desktop/scenes/scene.h"

namespace TAVI::test {
namespace {

// The functions of each extension of a Khronos header, whose blocks read
//   #ifndef GL_EXT_name
//   #define GL_EXT_name 1
//   ... GL_APIENTRY glFunctionEXT (...);   (and function types, which start with typedef)
//   #endif /* GL_EXT_name */
std::map<std::string, std::vector<std::string>> functionsOfExtensions(const char* aHeader,
                                                                      std::string_view aEntry) {
    std::ifstream file(aHeader);
    require(file.good(), aHeader);
    std::map<std::string, std::vector<std::string>> extensions;
    std::string line;
    std::string guard;  // the extension whose block this is in
    std::string previous;
    while (std::getline(file, line)) {
        if (previous.starts_with("#ifndef ") && line == "#define " + previous.substr(8) + " 1") {
            guard = previous.substr(8);
            extensions[guard];
        } else if (!guard.empty() && line == "#endif /* " + guard + " */") {
            guard.clear();
        } else if (const size_t entry = line.find(aEntry);
                   !guard.empty() && !line.starts_with("typedef") && entry != line.npos) {
            const size_t start = entry + aEntry.size();
            extensions[guard].push_back(line.substr(start, line.find(" (", start) - start));
        }
        previous = line;
    }
    return extensions;
}

std::set<std::string> words(const char* aText) {
    std::set<std::string> result;
    std::istringstream stream(aText ? aText : "");
    for (std::string word; stream >> word;) result.insert(word);
    return result;
}

// Names the functions that the lookup does not give, and counts those it gives.
std::string lookUp(const std::set<std::string>& aOffered, const char* aHeader,
                   std::string_view aEntry) {
    std::string report;
    int found = 0;
    for (const auto& [extension, functions] : functionsOfExtensions(aHeader, aEntry)) {
        if (!aOffered.contains(extension)) continue;
        for (const std::string& function : functions) {
            if (eglGetProcAddress(function.c_str())) {
                ++found;
            } else {
                report += extension + ": no " + function + "\n";
            }
        }
    }
    return report + std::to_string(found) + " functions found\n";
}

}  // namespace

// Then frames that ask through one such function, once a threading plugin has taken over.
std::string playLookupScene() {
    const HeadlessContext context(3);
    std::set<std::string> egl = words(eglQueryString(headlessDisplay(), EGL_EXTENSIONS));
    egl.merge(words(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS)));
    std::string report = lookUp(egl, TAVI_EGL_EXTENSIONS_HEADER, "EGLAPIENTRY ") +
                         lookUp(words(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))),
                                TAVI_GL_EXTENSIONS_HEADER, "GL_APIENTRY ");

    const auto get_integer64 =
        reinterpret_cast<PFNGLGETINTEGER64VEXTPROC>(eglGetProcAddress("glGetInteger64vEXT"));
    glEnable(GL_SCISSOR_TEST);
    report += animate(context, [&](int frame) {
        constexpr int kStripes = 8;
        constexpr int kWidth = HeadlessContext::kDefaultSize / kStripes;
        for (int stripe = 0; stripe < kStripes; ++stripe) {
            glScissor(stripe * kWidth, 0, kWidth, HeadlessContext::kDefaultSize);
            glClearColor(static_cast<float>((stripe * 31 + frame) % 64) / 64, stripe / 8.0F, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        GLint64 box[4] = {};
        if (get_integer64) get_integer64(GL_SCISSOR_BOX, box);
        require(!get_integer64 || box[0] == (kStripes - 1) * kWidth,
                "the scissor box through glGetInteger64vEXT");
    });
    glDisable(GL_SCISSOR_TEST);
    return report;
}

}  // namespace TAVI::test
