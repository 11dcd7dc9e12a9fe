/*
 * Supplies device procedures that do no work and record PortErrNoDeviceLayer, so the generic port
 * calls have something to call at any time. portDeviceTable starts as a copy of NullTable, and
 * InstallNullLayer puts that copy back later. Callers see the failure only in LastPortError, since
 * no slot here calls the error report.
 */
#include "comm/null_layer.h"

#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "support/port_error.h"

namespace {

void Fail() { SetLastPortError(PortErrNoDeviceLayer); }

// Every slot with a result answers 0, false or nil besides failing: a caller that reads it
// without testing LastPortError gets nothing rather than whatever was on its stack.
void NullInit(FarPtr& port, uint8_t, int32_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t,
              uint16_t) {
  port = FarPtr();
  Fail();
}
void NullOpen(FarPtr& port, uint8_t, uint16_t, uint16_t) {
  port = FarPtr();
  Fail();
}
// The variable is kept: the port's own close procedure (the exit hook's) can still release it.
void NullClose(FarPtr&) { Fail(); }
void NullSetLine(FarPtr, int32_t, uint8_t, uint8_t, uint8_t) { Fail(); }
void NullGetLine(FarPtr, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                 bool) {
  baud = 0;
  parity = dataBits = stopBits = 0;
  Fail();
}
void NullSetModemControl(FarPtr, bool, bool) { Fail(); }
void NullGetModemControl(FarPtr, bool& dtr, bool& rts) {
  dtr = rts = false;
  Fail();
}
void NullGetChar(FarPtr, uint8_t& ch) {
  ch = 0;
  Fail();
}
void NullPeekChar(FarPtr, uint8_t& ch, uint16_t) {
  ch = 0;
  Fail();
}
void NullPutChar(FarPtr, uint8_t) { Fail(); }
void NullPort(FarPtr) { Fail(); }
bool NullAnswer(FarPtr) {
  Fail();
  return false;
}
void NullSwitch(FarPtr, bool) { Fail(); }
void NullSaveState(FarPtr, UartSavedState& state) {
  // The whole record is reset, so its saved vector is nil too and not a leftover address.
  state = UartSavedState{};
  Fail();
}
void NullRestoreState(FarPtr, const UartSavedState&) { Fail(); }
uint8_t NullByte(FarPtr) {
  Fail();
  return 0;
}
void NullSetFlow(FarPtr, bool, uint16_t, uint16_t, uint16_t) { Fail(); }
void NullSetFlowChars(FarPtr, uint8_t, uint8_t, bool) { Fail(); }
void NullBufferStatus(FarPtr, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  inFree = outFree = inUsed = outUsed = 0;
  Fail();
}
void NullFlush(FarPtr, bool, bool) { Fail(); }
void NullConfigureCom(uint8_t, uint16_t, uint8_t, uint8_t) { Fail(); }

// The entries are matched to the slots by position alone. Neighbouring slots often share a
// signature, so two swapped entries would still compile. One function serves several slots where
// the signature allows it, as NullByte does four times.
constexpr PortDeviceTable NullTable = {
    NullInit,
    NullOpen,
    NullClose,
    NullSetLine,
    NullGetLine,
    NullSetModemControl,
    NullGetModemControl,
    NullGetChar,
    NullPeekChar,
    NullPutChar,
    NullPort,
    NullAnswer,
    NullAnswer,
    NullPort,
    NullSwitch,
    NullSwitch,
    NullSaveState,
    NullRestoreState,
    PortReportErrorCommon,
    NullByte,
    NullByte,
    NullSetFlow,
    NullByte,
    NullSetFlow,
    NullByte,
    NullSetFlowChars,
    NullBufferStatus,
    NullFlush,
    NullConfigureCom,
};

}  // namespace

// A copy, so that filling slots here leaves NullTable intact for the next InstallNullLayer.
PortDeviceTable portDeviceTable = NullTable;

void InstallNullLayer() {
  // Saved first, because the assignment of the whole table puts PortReportErrorCommon into that
  // slot as well.
  auto keep = portDeviceTable.portReportError;
  portDeviceTable = NullTable;
  portDeviceTable.portReportError = keep;
}
