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

// The units with a start-up of their own, in the kit's order: the local ANSI emulator with the
// status bar, the garbage key's random seed, the port registry with the null layer, the FOSSIL
// layer, the UART layer (installed last, it is the layer a port opens on unless the port set-up
// installs the FOSSIL one), the core. The run-time and the console are the platform's, started
// before the program runs. The timers, the port API, the protocol base and the DOS shell have
// nothing to start: the delays count the platform clock, the epoch and the CRC tables are
// constants, and the environment copy is made at its first change. The registry and the UART
// layer put their exit handlers into the chain here and DoorStartup puts the kit's on top, so at
// the end the kit's runs first, then the UART layer's, then the registry's.
void StartKit() {
  LocalAnsiStart();
  ResetStatusBar();
  RandomSeed = 0;
  InitPortRegistry();
  InstallFossilLayer();
  UartLayerStartup();
  CoreUnitStartup();
}
