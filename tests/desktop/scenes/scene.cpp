#include "tests/desktop/scenes/scene.h"

#include <set>
#include <string_view>

namespace TAVI::test {
namespace {

// glt runs direct until a thread's 27th swap.
constexpr int kFrames = 48;
constexpr int kFramesPerReport = 4;
constexpr size_t kFewestColours = 8;

size_t hashOf(const std::vector<Pixel>& pixels) {
    const std::string_view bytes(reinterpret_cast<const char*>(pixels.data()),
                                 pixels.size() * sizeof(Pixel));
    return std::hash<std::string_view>()(bytes);
}

}  // namespace

std::string animate(const HeadlessContext& context, const std::function<void(int frame)>& draw) {
    std::string report;
    std::vector<Pixel> previous;
    for (int frame = 1; frame <= kFrames; ++frame) {
        draw(frame);
        if (frame % kFramesPerReport == 0) {
            std::vector<Pixel> pixels = context.readPixels();
            require(glGetError() == GL_NO_ERROR, "drawing without a GL error");
            require(std::set(pixels.begin(), pixels.end()).size() >= kFewestColours,
                    "drawing a picture");
            require(pixels != previous, "drawing a new picture");
            report +=
                "frame " + std::to_string(frame) + ": " + std::to_string(hashOf(pixels)) + "\n";
            previous = std::move(pixels);
        }
        context.swap();
    }
    return report;
}

std::array<Pixel, kPatternSize * kPatternSize> pattern(int seed) {
    constexpr Pixel kOpaque = 0xFF000000;
    std::array<Pixel, kPatternSize * kPatternSize> texels;
    Pixel state = seed;
    for (Pixel& texel : texels) {
        state = state * 1664525 + 1013904223;
        texel = state >> 8 | kOpaque;
    }
    return texels;
}

}  // namespace TAVI::test
