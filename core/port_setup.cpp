#include "core/port_setup.h"

#include "core/call_state.h"
#include "platform/dos_console.h"

// No port layer is built into this kit yet, so a remote call cannot reach its caller: say so
// and keep the call on the local console.
void SetUpPort() {
  DosConsoleWrite(
      "\r\nRemote calls need a port layer that is not built yet; running in local mode.\r\n");
  Call.localMode = true;
  Call.carrierCheck = false;
}
