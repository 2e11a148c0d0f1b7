#pragma once

#include "platform/log.h"

#define SEMAPHORE_LOGE(...) \
    TAVI::platform::log(TAVI::platform::kLogError, "libTAVI_semaphore", __VA_ARGS__)
