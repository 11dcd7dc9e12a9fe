#include "platform/runtime/runtime.h"

#include <cstdio>
#include <string>

#include "platform/dos/dos_console.h"
#include "platform/dos/dos_exec.h"
#include "platform/hardware/video.h"
#include "platform/machine/interrupts.h"

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
FarPtr ErrorAddr;

namespace {

struct HaltUnwind {};

ProgramPhase phase = ProgramPhase::NotStarted;
bool endingProcess = false;
bool ioChecking = true;
int ioResult = 0;
std::string runErrorFile;
// A program ended by a host signal exits with this plus the signal, as a shell reports it.
constexpr int SignalExitBase = 128;
// The program has no real code segment to point into, so every error reports this place.
constexpr FarPtr kErrorSite(0x0000, 0x0010);

void EndingProcess(int code) {
  ExitCode = code;
  ErrorAddr = FarPtr();
  endingProcess = true;
}

[[noreturn]] void RaiseRunError(int code, const std::string& file) {
  ExitCode = code;
  ErrorAddr = kErrorSite;
  runErrorFile = file;
  throw HaltUnwind{};
}

void RunExitChain() {
  while (ExitProc) {
    ExitProcedure handler = ExitProc;
    ExitProc = nullptr;
    try {
      handler();
    } catch (const HaltUnwind&) {
    } catch (const DoorProcessEnd& end) {
      EndingProcess(end.code);
      return;
    }
  }
}

}  // namespace

[[noreturn]] void Halt(int code) {
  ExitCode = code;
  ErrorAddr = FarPtr();
  throw HaltUnwind{};
}

[[noreturn]] void EndProcess(int code) { throw DoorProcessEnd{code}; }

[[noreturn]] void RunError(int code) { RaiseRunError(code, ""); }

const std::string& RunErrorFile() {
  static const std::string none;
  return ErrorAddr.IsNil() ? none : runErrorFile;
}

void SetIoChecking(bool on) { ioChecking = on; }
bool IoChecking() { return ioChecking; }

int IOResult() {
  int r = ioResult;
  ioResult = 0;
  return r;
}

void IoFail(int code, const std::string& file) {
  if (ioChecking) RaiseRunError(code, file);
  if (ioResult == 0) ioResult = code;
}

bool IoBlocked() { return !ioChecking && ioResult != 0; }

int RunProgram(void (*body)()) {
  phase = ProgramPhase::Running;
  try {
    body();
    ExitCode = 0;
    ErrorAddr = FarPtr();
  } catch (const HaltUnwind&) {
  } catch (const DoorProcessEnd& end) {
    EndingProcess(end.code);
  }
  phase = ProgramPhase::Ending;
  if (endingProcess) {
    endingProcess = false;
    return ExitCode & 0xFF;
  }
  RunExitChain();
  if (endingProcess) {
    // Ended from an exit procedure: the rest of the chain is skipped too.
    endingProcess = false;
    return ExitCode & 0xFF;
  }
  if (!ErrorAddr.IsNil()) {
    // On a line of its own, whatever the program left half written on the screen.
    if (CursorColumn() != 0) DosConsoleWrite("\r\n");
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.\r\n", ExitCode,
                  ErrorAddr.segment, ErrorAddr.offset);
    DosConsoleWrite(line);
  }
  return ExitCode & 0xFF;
}

ProgramPhase CurrentProgramPhase() { return phase; }

bool EndProgramOnRequest(int signal) {
  switch (phase) {
    case ProgramPhase::NotStarted:
      return false;  // served by the body's first service point
    case ProgramPhase::Ending:
      return true;
    case ProgramPhase::Running:
      // A hardware interrupt's handler is not the program: it ends at the next service point
      // outside the handler, with the device it serves left consistent.
      if (InInterruptHandler()) return false;
      // The exit handlers need interrupts (a port drains through its handler).
      EnableInterrupts();
      Halt(SignalExitBase + signal);
  }
  return false;
}

void ResetRuntime() {
  phase = ProgramPhase::NotStarted;
  ExitProc = nullptr;
  ExitCode = 0;
  ErrorAddr = FarPtr();
  ioChecking = true;
  ioResult = 0;
  runErrorFile.clear();
  endingProcess = false;
}
