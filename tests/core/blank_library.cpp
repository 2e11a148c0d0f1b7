// A library with an empty plugin descriptor and an empty data record for a test to fill in. It is
// built under several names, and logs the destruction of its static objects.

#include "core/data_record.h"
#include "core/plugin_descriptor.h"
#include "platform/log.h"
#include "platform/visibility.h"

extern "C" {
TAVI_EXPORT constinit TAVI_plugin_t TAVI_PLUGIN_T_SYM;
TAVI_EXPORT constinit TAVI::DataRecord TAVI_DATA = {};
}

namespace {

const struct Farewell {
    ~Farewell() { TAVI::platform::log(TAVI::platform::kLogDebug, "test", LIBRARY_NAME " closes"); }
} farewell;

}  // namespace
