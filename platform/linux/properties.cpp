/*
 * Answers for system properties out of environment variables, read afresh at each call.
 */
#include "platform/properties.h"

#include <cstdlib>

#include "platform/linux/environment.h"

std::string TAVI::platform::property(const char* name, const char* fallback) {
    const char* value = std::getenv(env::propertyVariable(name).c_str());
    return value && *value ? value : fallback;
}
