#pragma once

#include "core/plugin_descriptor.h"

// "libTAVI_glt20": records calls as commands and replays them on a thread of its own. It ends every
// chain that it joins. docs/glt20.md describes it.
TAVI_plugin_t* get_libTAVI_glt20_sym();
