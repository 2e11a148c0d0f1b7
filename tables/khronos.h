#pragma once

// The types and constants of EGL and of every GLES version. The order matters: an extension that
// both extension headers know is taken from the first, and the GLES 2 header has the fuller form.

// clang-format off
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
// clang-format on
