/*
 * Passes on to the next stdlib.h, then declares getprogname.
 */
#include_next <stdlib.h>

extern "C" const char* getprogname();
