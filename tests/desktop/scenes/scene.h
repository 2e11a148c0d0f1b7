#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "tests/support/headless_egl.h"

// Small animations whose pixels depend on many kinds of call. A scene answers a report, a line for
// each frame that it read back, which must be the same however the calls reached the driver.
namespace TAVI::test {

std::string playFixedFunctionScene();
std::string playShaderScene();
std::string playSharedContextScene();
std::string playLookupScene();
// Binds desktop OpenGL through EGL, draws nothing and reports nothing.
std::string bindDesktopGl();

// Draws and swaps enough frames for any threading plugin to take over, and reports every fourth.
// Ends the program at a GL error, or at a frame that is blank or has not changed.
std::string animate(const HeadlessContext& context, const std::function<void(int frame)>& draw);

// The texels of a square texture, different for each seed.
inline constexpr int kPatternSize = 8;
std::array<Pixel, kPatternSize * kPatternSize> pattern(int seed);

// Overwrites memory that GL is done with, so that a call which reads it late draws something else.
template <class Array>
void poison(Array& memory) {
    auto* bytes = reinterpret_cast<volatile unsigned char*>(std::data(memory));
    std::fill_n(bytes, sizeof memory, 0x7F);
}

}  // namespace TAVI::test
