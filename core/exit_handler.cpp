#include "core/exit_handler.h"

#include "comm/modem_state.h"
#include "comm/port_api.h"
#include "core/call_state.h"
#include "core/error_report.h"
#include "core/host_files.h"
#include "output/door_output.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint16_t DrainTicks = 10;
constexpr uint8_t ScreenColor = 7;
constexpr uint8_t ScreenBackground = 0;

void ReportPendingRunTimeError() {
  if (!Call.interceptRunTimeErrors || ErrorAddr.IsNil()) return;
  uint8_t code = static_cast<uint8_t>(ExitCode);
  DoorSetColor(ScreenColor, ScreenBackground);
  DoorClearScreen();
  ShowRunTimeErrorScreen(code);
  ExitCode = 0;
  ErrorAddr = FarPtr();
}

void ReleasePort() {
  if (Call.localMode || Call.port.IsNil()) return;
  if (PortCarrierDetect(Call.port) && !PortTransmitterEmpty(Call.port))
    PortDrainOutput(Call.port, DrainTicks);
  PortFlushInput(Call.port);
  ClosePortAtExit();
  ModemFree(Call.modemState);
}

void RestoreDisplay() {
  if (Call.savedVideoMode != LastMode) TextMode(Call.savedVideoMode);
  TextAttr = Call.savedTextAttribute;
}

}  // namespace

void ClosePortAtExit() {
  PortClose(Call.port);
  Call.carrierCheck = false;
}

void DoorExitHandler() {
  // Back first, so the chain goes on with the next handler even if the write-back fails.
  ExitProc = Call.previousExitHandler;
  // A line that stalls from here on starts no end of its own: the program is ending already.
  Call.callEnding = true;
  SaveHostFiles();
  // While the port is still open, so the caller sees the report too.
  ReportPendingRunTimeError();
  ReleasePort();
  FileOpenMode = OpenModeDefault;
  RestoreDisplay();
}
