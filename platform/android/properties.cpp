/*
 * Reads a system property; one that is unset or empty has length 0 and gives the fallback.
 */
#include "platform/properties.h"

#include <sys/system_properties.h>

std::string TAVI::platform::property(const char* name, const char* fallback) {
    char value[PROP_VALUE_MAX] = {};
    return __system_property_get(name, value) > 0 ? value : fallback;
}
