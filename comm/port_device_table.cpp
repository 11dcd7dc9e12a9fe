#include "comm/port_device_table.h"

#include "comm/port_errors.h"
#include "support/port_error.h"

void PortReportErrorCommon(FarPtr port, uint16_t code) {
  SetLastPortError(code);
  if (port.IsNil()) return;
  const ComPort& rec = PortRecord(port);
  if (rec.errorHook && rec.errorHook != PortNoErrorHook) {
    // The hook works on its own copy; what it does to it does not reach LastPortError.
    uint16_t hookCode = code;
    rec.errorHook(rec.errorHookData, hookCode);
  }
  if (PortRecord(port).stripErrorClass) SetLastPortError(ErrorCondition(GetLastPortError()));
}
