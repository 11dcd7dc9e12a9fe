/*
 * Keeps the table of open ports and links itself into the runtime's exit chain. InitPortRegistry
 * empties the table and saves the handler it displaces; at program end the hook walks the table
 * and closes what it still holds.
 */
#include "comm/port_registry.h"

#include "comm/com_port.h"
#include "comm/null_layer.h"
#include "platform/runtime/runtime.h"

FarPtr PortRegistry[PortRegistryLast + 1];
PortTraceProc PortTraceHook = PortNoTrace;

namespace {

ExitProcedure savedExitProc = nullptr;

}  // namespace

void PortNoTrace(FarPtr, uint8_t) {}

int FindFreeRegistryEntry(int first, int last) {
  for (int i = first; i <= last; ++i)
    if (PortRegistry[i].IsNil()) return i;
  return 0;
}

void InitPortRegistry() {
  for (FarPtr& entry : PortRegistry) entry = FarPtr();
  PortTraceHook = PortNoTrace;
  InstallNullLayer();
  // A second start-up in the same run must not put the hook into the chain twice.
  if (ExitProc != PortExitHook) {
    savedExitProc = ExitProc;
    ExitProc = PortExitHook;
  }
}

void PortExitHook() {
  // Put back before any port is closed, so the handler saved at start-up is the next one in the
  // chain.
  ExitProc = savedExitProc;
  for (int i = PortRegistryFirst; i <= PortRegistryLast; ++i) {
    FarPtr& entry = PortRegistry[i];
    if (entry.IsNil()) continue;
    PortCloseProc close = PortRecord(entry).closeProc;
    if (close) close(entry);
  }
}
