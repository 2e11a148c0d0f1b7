#pragma once

#include <string>

namespace TAVI::platform {

// The value of a system property, or `fallback` when it is unset or empty.
std::string property(const char* name, const char* fallback);

}  // namespace TAVI::platform
