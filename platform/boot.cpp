// The wiring of the rooms: each boots after the rooms it stands on and shuts down before them.
#include "platform/boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/bios/ems.h"
#include "platform/bios/fossil.h"
#include "platform/bios/xms.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/process.h"
#include "platform/hardware/board.h"
#include "platform/host/host_note.h"
#include "platform/host/signals.h"
#include "platform/machine/clock.h"
#include "platform/runtime/files.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"

namespace {

// Becomes true only after BootMachine has run to its end, and is cleared at the start of
// ShutdownMachine.
bool booted = false;

constexpr const char* ManualPrefix = "manual:";

// YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS, and nothing after it.
bool ParseManualStart(const char* text, DateTime& t) {
  int y, mo, d, h = 0, mi = 0, s = 0, date = -1, minutes = -1, seconds = -1;
  // Each %n stores how many characters were read so far and is not counted in n. For
  // "2026-12-21T10:15" n is 5 and minutes is 16, where the text must end. "2026-12-21T10" gives n
  // 4, which is none of the three forms.
  int n = std::sscanf(text, "%4d-%2d-%2d%nT%2d:%2d%n:%2d%n", &y, &mo, &d, &date, &h, &mi, &minutes,
                      &s, &seconds);
  int end = n == 6 ? seconds : n == 5 ? minutes : n == 3 ? date : -1;
  if (end < 0 || text[end] != '\0') return false;
  // %2d also takes a sign, so the lower bounds need a test as well.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
      s < 0)
    return false;
  t = DateTime{y, mo, d, h, mi, s, 0, 0};
  return true;
}

}  // namespace

MachineConfig ConfigFromHost(int argc, char** argv, char** envp) {
  MachineConfig config;
  config.programPath = argc > 0 ? argv[0] : "DOOR.EXE";
  for (int i = 1; i < argc; ++i) config.args.push_back(argv[i]);
  for (char** e = envp; e && *e; ++e) config.environment.push_back(*e);
  if (const char* clock = std::getenv("TELVIK_CLOCK"); clock && *clock) {
    size_t prefix = std::strlen(ManualPrefix);
    // A text that fails the parse leaves manualStart as it was, because t is assigned only after
    // every check.
    if (std::strncmp(clock, ManualPrefix, prefix) == 0 &&
        ParseManualStart(clock + prefix, config.manualStart))
      config.manualClock = true;
    else
      HostNote(std::string("TELVIK_CLOCK=") + clock +
               ": not manual:YYYY-MM-DDTHH:MM:SS; using the host clock");
  }
  const char* console = std::getenv("TELVIK_CONSOLE");
  // Only an unset variable becomes "tty"; one set to nothing is passed on empty.
  config.console = console ? console : "tty";
  return config;
}

void BootMachine(const MachineConfig& config) {
  // A second boot first releases what the running machine holds.
  if (booted) ShutdownMachine();
  StartMachine(config);
  StartSignalWatch();
  SetEndRequestServer(EndProgramOnRequest);
  ResetRuntime();
  BootBios(config);
  BootEms(config);
  BootXms(config);
  BootSerial(config);
  SetMachineModel(BoardModel().model, BoardModel().submodel, BoardModel().configTable);
  BootFossil(config);
  BootDos(config);
  BootDosMemory(config);
  InitProgramHeap();
  BootDosFiles(config);
  ResetFileRuntime();
  BootConsole(config);
  MachineStarted();
  booted = true;
}

void ShutdownMachine() {
  if (!booted) return;
  // Cleared before the rooms go down, so a call that comes back here meanwhile returns at once.
  booted = false;
  ShutdownConsole();
  ShutdownDosFiles();
  ShutdownFossil();
  ShutdownSerial();
  ShutdownXms();
  ShutdownEms();
  StopMachine();
  StopSignalWatch();
}

int RunDosProgram(int argc, char** argv, char** envp, void (*body)()) {
  // The body runs between a whole boot and a whole shutdown; its exit code is held until the
  // shutdown is done.
  BootMachine(ConfigFromHost(argc, argv, envp));
  int code = RunProgram(body);
  ShutdownMachine();
  return code;
}
