#include "core/hang_up.h"

#include "comm/com_port.h"
#include "comm/modem.h"
#include "comm/port_api.h"
#include "comm/timers.h"
#include "core/call_state.h"
#include "platform/runtime/runtime.h"
#include "support/port_error.h"

namespace {

// Room for the farewell on a slow line: 5 s carry 135 bytes at 300 bit/s, a TIMEOUT screen of
// a few kilobytes at 9600.
constexpr uint16_t FarewellDrainTicks = 91;

bool CarrierGone() { return !PortCarrierDetect(Call.port); }

// What was written last (the TIMEOUT screen, the time-limit text) goes out before the line
// drops, for as long as there is a caller to receive it.
void DrainFarewell() {
  if (!PortCarrierDetect(Call.port)) return;
  PortAbortFunc saved = PortRecord(Call.port).abortFunc;
  PortSetAbortFunc(Call.port, CarrierGone);
  PortDrainOutput(Call.port, FarewellDrainTicks);
  // The ring is empty, but its last characters are still in the UART (and a FOSSIL driver keeps
  // its whole buffer): a line dropped now would lose them.
  EventTimer timer;
  TimerStartTicks(timer, FarewellDrainTicks);
  while (GetLastPortError() == 0 && !PortTransmitterEmpty(Call.port) &&
         !PortCheckAbort(Call.port, timer))
    PortIdle();
  PortSetAbortFunc(Call.port, saved);
}

}  // namespace

void HangUpAndExit() {
  if (!Call.localMode && !Call.port.IsNil()) {
    DrainFarewell();
    if (!Call.modemState.IsNil()) {
      ModemHangUp(Call.modemState, 0, true);
    } else {
      // No modem record (memory was short at set-up): the same DTR drop on the port itself,
      // so the caller is still let go.
      PortSetDTR(Call.port, false);
      DelayTicks(HangupDropTicks);
      PortSetDTR(Call.port, true);
    }
  }
  Halt(0);
}
