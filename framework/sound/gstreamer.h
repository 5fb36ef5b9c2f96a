// GStreamer for the whole process: initialised once, from whichever thread
// first needs it.
#pragma once

#include "framework/types.h"

namespace tobri::fw {

// Initialises GStreamer on the first call (thread-safe); later calls answer
// the first one's outcome.
Status ensure_gstreamer();

}  // namespace tobri::fw
