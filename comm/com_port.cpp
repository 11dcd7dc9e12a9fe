/*
 * Callable defaults for a fresh ComPort record, so neither pointer starts null.
 */
#include "comm/com_port.h"

void PortNoErrorHook(FarPtr, uint16_t&) {}

bool PortNeverAbort() { return false; }
