#pragma once

#include "platform/visibility.h"

// Whether start-up found a driver and went through to its end.
extern TAVI_HIDDEN bool load_complete;
