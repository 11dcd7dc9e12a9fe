// The kit's name and version as its messages show them.
#pragma once

extern const char* const KitName;     // "TELViK"
extern const char* const KitVersion;  // "2.66"
