// The file-open mode the transfer code sets while it opens a file to send.
#pragma once

#include <cstdint>

// Read access, sharing allowed (deny none).
constexpr uint8_t SendFileMode = 0x40;
