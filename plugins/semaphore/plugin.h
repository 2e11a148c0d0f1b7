#pragma once

#include "core/plugin_descriptor.h"

// "libTAVI_semaphore": counting semaphores, as five EGL extension functions that its one link, in
// the chain of eglGetProcAddress, hands out. See docs/semaphores.md.
TAVI_plugin_t* get_libTAVI_semaphore_sym();
