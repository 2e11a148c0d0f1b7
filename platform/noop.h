#pragma once

#include "platform/visibility.h"

// Stands in every hook-table entry whose function the driver lacks, and marks it by its address.
// Called through any entry point's type it does nothing and answers zero, null or 0.0.
extern "C" TAVI_HIDDEN void TAVI_noop();
