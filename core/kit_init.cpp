#include "core/kit_init.h"

#include "comm/fossil_layer.h"
#include "comm/port_registry.h"
#include "comm/uart_layer.h"
#include "console/local_ansi.h"
#include "console/status_bar.h"
#include "core/call_state.h"
#include "support/random.h"
#include "sysop/sysop_keys.h"

namespace {

void CoreUnitStartup() {
  Call.twoMinuteWarningGiven = false;
  SysopKeysStartup();
}

}  // namespace

// Order: run-time and console, local ANSI emulator, date and heap utilities, port registry and
// null device layer, FOSSIL layer, UART layer, timers, port API, protocol base, DOS shell, core.
void StartKit() {
  LocalAnsiStart();
  ResetStatusBar();
  RandomSeed = 0;
  InitPortRegistry();
  InstallFossilLayer();
  UartLayerStartup();
  CoreUnitStartup();
}
