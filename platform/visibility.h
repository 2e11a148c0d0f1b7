#pragma once

// Marks a symbol that its library exports. For libGLES_tavi.so it must also stand in exports.map.
#define TAVI_EXPORT __attribute__((visibility("default")))

// Marks the declaration of a variable on the call path, so that reading it is one load rather than
// two through the global offset table.
#define TAVI_HIDDEN __attribute__((visibility("hidden")))
