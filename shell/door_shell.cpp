#include "shell/door_shell.h"

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "core/call_state.h"
#include "output/door_output.h"
#include "platform/machine/machine.h"
#include "shell/swap_exec.h"
#include "shell/swap_layout.h"

namespace {

constexpr uint16_t ShellMethods = SwapUseEms | SwapUseXms | SwapUseFile | SwapCheckNetwork;
constexpr uint16_t AlwaysSwap = 0xFFFF;
// What the caller was told last ("SysOp has left the building...") goes out before the port
// sleeps; a stalled line holds the sysop back no longer than this.
constexpr uint16_t DrainTicks = 36;
// Rounds of service that take in what the caller typed while the port slept (and a hang-up
// meanwhile), so that it is thrown away rather than read as keys; each round moves at least a
// receive FIFO's worth and never waits.
constexpr int FlushRounds = 256;

void FlushTyping(FarPtr port) {
  for (int round = 0; round < FlushRounds; ++round) {
    PortFlushInput(port);
    IdleWait(0);
    if (round > 0 && PortInCount(port) == 0) break;
  }
  PortFlushInput(port);
}

// The ring drained, the UART and the line's host side still hold the last bytes a moment; the
// releases let them go out before the port sleeps and the child holds the machine (each one
// flushes the host side; the last sends what the UART passed on in the one before).
void SendWhatIsQueued(FarPtr port) {
  PortDrainOutput(port, DrainTicks);
  for (int round = 0; round < FlushRounds && !PortTransmitterEmpty(port); ++round) IdleWait(1);
  IdleWait(0);
}

}  // namespace

uint16_t DoorShell(const Str255& command) {
  bool remote = !Call.localMode && !Call.port.IsNil();
  if (remote) {
    SendWhatIsQueued(Call.port);
    PortSaveUartState(Call.port, Call.savedUartState);
    PortDeactivate(Call.port, true);
  }
  uint16_t result = command.Empty() ? SwapExec("", "", ShellMethods, AlwaysSwap, true)
                                    : SwapExec("", "/C " + command, ShellMethods, AlwaysSwap, true);
  if (remote) {
    PortRestoreUartState(Call.port, Call.savedUartState);
    PortActivate(Call.port, true);
    FlushTyping(Call.port);
    CheckCarrier();
  }
  return result;
}
