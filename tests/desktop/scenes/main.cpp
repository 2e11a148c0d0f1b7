// mesa_scenes [--fork-as NAME] SCENE: plays a scene and prints its report.

#include <cstdio>
#include <map>

#include "tests/desktop/scenes/scene.h"
#include "tests/desktop/zygote.h"

namespace TAVI::test {

std::string bindDesktopGl() {
    require(eglBindAPI(EGL_OPENGL_API) && eglBindAPI(EGL_OPENGL_ES_API), "eglBindAPI");
    return {};
}

}  // namespace TAVI::test

int main(int argc, char** argv) {
    using namespace TAVI::test;
    const std::map<std::string, std::string (*)()> scenes = {
        {"gles1", playFixedFunctionScene},  {"gles3", playShaderScene},
        {"shared", playSharedContextScene}, {"lookups", playLookupScene},
        {"desktop_gl", bindDesktopGl},
    };
    const bool forks = argc == 4 && std::string(argv[1]) == "--fork-as";
    const auto scene = scenes.find(argv[argc - 1]);
    if ((argc != 2 && !forks) || scene == scenes.end()) {
        std::fputs("usage: mesa_scenes [--fork-as NAME] gles1|gles3|shared|lookups|desktop_gl\n",
                   stderr);
        return 2;
    }

    if (forks) continueInForkedProcess(argv[2]);
    std::fputs(scene->second().c_str(), stdout);
    require(eglTerminate(headlessDisplay()) && eglReleaseThread(), "eglTerminate");
}
