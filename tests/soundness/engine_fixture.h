#pragma once

#include <gmock/gmock.h>

#include <atomic>

#include "tests/soundness/engines.h"
#include "tests/support/layer.h"

// For tests that run with each engine on the fake driver.
namespace soundness {

class EngineTest : public testing::TestWithParam<Engine> {
protected:
    // After the layer has been made, which resets the driver.
    void countDrawsOnEngineThreads() {
        fake::on("glDrawArrays", [this](const fake::Call&) {
            engine_draws_ += nameOfThisThread().starts_with(GetParam().thread);
            return 0;
        });
    }

    // Waits for the calling thread's queue first.
    size_t engineDraws(const test::Layer& layer) const {
        GLint viewport[4];
        layer.glGetIntegerv(GL_VIEWPORT, viewport);
        return engine_draws_;
    }

    static void warmUp(const test::Layer& layer, EGLSurface surface) {
        for (int swap = 0; swap < kSwapsUntilThreaded; ++swap) {
            layer.eglSwapBuffers(layer.display, surface);
        }
    }

private:
    std::atomic<size_t> engine_draws_ = 0;
};

}  // namespace soundness

#define FOR_EACH_ENGINE(suite)                                                             \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::Values(soundness::kGlt, soundness::kGlt20), \
                             testing::PrintToStringParamName())
