// Loads the layer and does nothing with it. The launcher reads the log that this leaves.

#include "platform/log.h"
#include "platform/shared_library.h"

using TAVI::platform::SharedLibrary;

int main() {
    const SharedLibrary layer = SharedLibrary::open("libGLES_tavi.so");
    if (!layer) TAVI_LOGE("%s", SharedLibrary::lastError());
    return layer ? 0 : 1;
}
