// Allocation in the door's heap that reports a shortage instead of ending the program.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"

// False with p nil when no block of size bytes is free (or size is 0).
bool TryAlloc(FarPtr& p, uint16_t size);
// Releases p (when it is not nil) and makes it nil.
void ReleaseBlock(FarPtr& p, uint16_t size);
