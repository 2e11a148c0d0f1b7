#pragma once

namespace TAVI::desktop {

// The system's own EGL or GL function of that name, or null. The first call opens the system's
// library, which then stays for the life of the process. Any thread.
void* findMesaFunction(const char* name);

}  // namespace TAVI::desktop
