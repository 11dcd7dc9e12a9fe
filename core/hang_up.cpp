#include "core/hang_up.h"

#include "comm/modem.h"
#include "comm/port_api.h"
#include "comm/timers.h"
#include "core/call_state.h"
#include "platform/runtime.h"

void HangUpAndExit() {
  if (!Call.localMode && !Call.port.IsNil()) {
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
