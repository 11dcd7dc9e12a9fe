#include "comm/null_layer.h"

#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "support/port_error.h"

namespace {

void Fail() { SetLastPortError(PortErrNoDeviceLayer); }

void NullInit(FarPtr&, uint8_t, int32_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t) {
  Fail();
}
void NullOpen(FarPtr&, uint8_t, uint16_t, uint16_t) { Fail(); }
void NullClose(FarPtr&) { Fail(); }
void NullSetLine(FarPtr, int32_t, uint8_t, uint8_t, uint8_t) { Fail(); }
void NullGetLine(FarPtr, int32_t&, uint8_t&, uint8_t&, uint8_t&, bool) { Fail(); }
void NullSetModemControl(FarPtr, bool, bool) { Fail(); }
void NullGetModemControl(FarPtr, bool&, bool&) { Fail(); }
void NullGetChar(FarPtr, uint8_t&) { Fail(); }
void NullPeekChar(FarPtr, uint8_t&, uint16_t) { Fail(); }
void NullPutChar(FarPtr, uint8_t) { Fail(); }
void NullPort(FarPtr) { Fail(); }
bool NullAnswer(FarPtr) {
  Fail();
  return false;
}
void NullSwitch(FarPtr, bool) { Fail(); }
void NullSaveState(FarPtr, UartSavedState&) { Fail(); }
void NullRestoreState(FarPtr, const UartSavedState&) { Fail(); }
uint8_t NullByte(FarPtr) {
  Fail();
  return 0;
}
void NullSetFlow(FarPtr, bool, uint16_t, uint16_t, uint16_t) { Fail(); }
void NullSetFlowChars(FarPtr, uint8_t, uint8_t, bool) { Fail(); }
void NullBufferStatus(FarPtr, uint16_t&, uint16_t&, uint16_t&, uint16_t&) { Fail(); }
void NullFlush(FarPtr, bool, bool) { Fail(); }
void NullConfigureCom(uint8_t, uint16_t, uint8_t, uint8_t) { Fail(); }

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

PortDeviceTable portDeviceTable = NullTable;

void InstallNullLayer() {
  auto keep = portDeviceTable.portReportError;
  portDeviceTable = NullTable;
  portDeviceTable.portReportError = keep;
}
