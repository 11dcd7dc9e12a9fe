// A caller's line that keeps everything sent to it: the port the preview writes through. Its
// carrier is always up and its transmitter never full.
#pragma once

#include <string>

#include "platform/machine/memory.h"

// Puts the capture layer into the device table and opens its port; nil when the heap is full.
FarPtr OpenCapturePort();
// The bytes queued on the port so far.
const std::string& CapturedBytes();
