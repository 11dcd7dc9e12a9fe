/*
 * Allocates a modem record, fills it with defaults and ties it to its port, and later releases it
 * with the same size.
 */
#include "comm/modem_state.h"

#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "support/alloc.h"
#include "support/port_error.h"

void ModemCreate(FarPtr& modem, FarPtr port) {
  SetLastPortError(PortErrNone);
  if (!TryAlloc(modem, sizeof(ModemState))) {
    modem = FarPtr();
    PortReportError(port, PortErrNoMemory);
    return;
  }
  ModemState& m = ModemRecord(modem);
  // Assigning the whole record resets port too, so port is set after it.
  m = ModemState{};
  m.port = port;
}

void ModemFree(FarPtr& modem) { ReleaseBlock(modem, sizeof(ModemState)); }
