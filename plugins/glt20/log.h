#pragma once

#include <cstdlib>

#include "platform/log.h"

#define GLT20_LOGE(...) TAVI::platform::log(TAVI::platform::kLogError, "libTAVI_glt20", __VA_ARGS__)

// For the engine's own invariants. No call of an application can break one.
#define GLT20_CHECK(condition, format, ...)                                \
    do {                                                                   \
        if (!(condition)) [[unlikely]] {                                   \
            GLT20_LOGE("abort() :: " #condition "; " format, __VA_ARGS__); \
            std::abort();                                                  \
        }                                                                  \
    } while (false)
