#pragma once
// The settings of the update display: the checks it starts (toggleUpdates) and the base URL
// its release page is resolved against. Production's unless a test changes them.
//
// Thread safety: main (message) thread only.

#include "updates/UpdateCheck.h"

namespace ov::info {

UpdateCheckConfig& updateDisplayConfig();

} // namespace ov::info
