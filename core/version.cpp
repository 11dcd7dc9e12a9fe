/*
 * Defines the texts; the included header's extern declarations give these constants external
 * linkage.
 */
#include "core/version.h"

const char* const KitName = "TELViK";
const char* const KitVersion = "2.66";
