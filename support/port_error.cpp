/*
 * Holds one global code, which each set overwrites.
 */
#include "support/port_error.h"

uint16_t LastPortError = 0;

uint16_t GetLastPortError() { return LastPortError; }
void SetLastPortError(uint16_t code) { LastPortError = code; }
