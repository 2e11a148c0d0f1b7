#pragma once

#include "tests/support/fake_driver.h"

namespace fake {

// The body of every function of the fake driver.
template <class Result, class... Args>
Result forward(const char* name, bool from_gles1_library, bool answers_egl_boolean, Args... args) {
    return test::fromBits<Result>(dispatch(
        name, from_gles1_library, answers_egl_boolean ? EGL_TRUE : 0, {test::toBits(args)...}));
}

}  // namespace fake
