/*
 * Declares Android's va_list logging call with C linkage, defining nothing.
 */
#pragma once

#include <cstdarg>

extern "C" int __android_log_vprint(int priority, const char* tag, const char* format,
                                    va_list args);
