#include "core/hang_up.h"

#include "comm/port_api.h"
#include "comm/timers.h"
#include "core/call_state.h"
#include "platform/runtime.h"

namespace {

// How long DTR stays low: long enough for any modem or host line to let the caller go.
constexpr int32_t DtrDropTicks = 8;

}  // namespace

void HangUpAndExit() {
  if (!Call.localMode && !Call.port.IsNil()) {
    PortSetDTR(Call.port, false);
    DelayTicks(DtrDropTicks);
    PortSetDTR(Call.port, true);
  }
  Halt(0);
}
