#include "core/exit_handler.h"

#include <string>

#include "comm/modem_state.h"
#include "comm/port_api.h"
#include "core/call_state.h"
#include "core/error_report.h"
#include "core/host_files.h"
#include "core/version.h"
#include "output/door_output.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/drives.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint16_t DrainTicks = 10;
constexpr uint8_t ScreenColor = 7;
constexpr uint8_t ScreenBackground = 0;

// The screen names no file; the host learns which one, and where it was looked for.
void NoteRunTimeErrorFile(uint8_t code) {
  const std::string& file = RunErrorFile();
  if (file.empty()) return;
  std::string text = KitName + std::string(": run-time error ") + std::to_string(code) + " (" +
                     ErrorText(code).ToStdString() + ") on " + file;
  bool relative = file.find(':') == std::string::npos && file[0] != '\\' && file[0] != '/';
  std::string host = DosToHostPath(file);
  if (relative) {
    text += " in the current directory (" + DosToHostPath(".") + ")";
    if (code == DosFileNotFound || code == DosPathNotFound)
      text += ": start the door in its own directory, where its files are";
  } else if (!host.empty() && host != file) {
    text += " (" + host + ")";
  }
  DosErrorWrite(text + "\r\n");
}

void ReportPendingRunTimeError() {
  if (!Call.interceptRunTimeErrors || ErrorAddr.IsNil()) return;
  uint8_t code = static_cast<uint8_t>(ExitCode);
  NoteRunTimeErrorFile(code);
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
