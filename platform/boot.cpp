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
#include "platform/host/signals.h"
#include "platform/machine/clock.h"
#include "platform/runtime/files.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"

namespace {

bool booted = false;

bool ParseManualStart(const char* text, DateTime& t) {
  // YYYY-MM-DD[THH:MM[:SS]]
  int y, mo, d, h = 0, mi = 0, s = 0;
  int n = std::sscanf(text, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (n < 3) return false;
  t = DateTime{y, mo, d, h, mi, s, 0, 0};
  return true;
}

}  // namespace

MachineConfig ConfigFromHost(int argc, char** argv, char** envp) {
  MachineConfig config;
  config.programPath = argc > 0 ? argv[0] : "DOOR.EXE";
  for (int i = 1; i < argc; ++i) config.args.push_back(argv[i]);
  for (char** e = envp; e && *e; ++e) config.environment.push_back(*e);
  if (const char* clock = std::getenv("TELVIK_CLOCK")) {
    if (std::strncmp(clock, "manual:", 7) == 0 && ParseManualStart(clock + 7, config.manualStart))
      config.manualClock = true;
  }
  const char* console = std::getenv("TELVIK_CONSOLE");
  config.console = console ? console : "tty";
  return config;
}

void BootMachine(const MachineConfig& config) {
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
  BootMachine(ConfigFromHost(argc, argv, envp));
  int code = RunProgram(body);
  ShutdownMachine();
  return code;
}
