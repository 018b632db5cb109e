// The Windows file service's parts shared by its units. Private to the
// platform layer.
#pragma once

#include "platform/file.h"

#include <windows.h>

namespace platform {

// The failure a C runtime errno value stands for.
OpenFailure classify(int error);
// The failure a system error code stands for.
OpenFailure classifyWindows(DWORD error);

} // namespace platform
