// DOS's processes: EXEC (INT 21h AX=4B00h), the end of a process (AH=4Ch, AH=31h) and its
// return code (AH=4Dh).
//
// EXEC (DS:DX the program's path, ES:BX the parameter block) loads the program as DOS does: its
// environment block is a copy of the one the parameter block names (0: the parent's), its
// program block is the largest free block of the arena, its PSP gets the command tail, the two
// FCBs and a copy of the parent's handle table, and the vectors 22h, 23h and 24h are put back
// from that PSP when it ends (so a child's critical-error handler never outlives it). Then:
//  - a host file runs as a host program (host_child.h) on the host sides of the PSP's handles
//    0-2: a file's descriptor, the sysop's terminal for CON (lent for the run, and also given
//    for standard error then), or the door's own standard input, output and error when
//    headless; NUL and closed handles are /dev/null. Its arguments are the command tail split at
//    blanks (a "quoted" text stays one argument), its environment the block's strings with PATH
//    back in host form, its current directory the host side of DOS's current directory;
//  - C:\COMMAND.COM runs the platform's command processor (command_processor.h);
//  - a program registered with RegisterDosProgram runs inside the machine.
// Refusals: 1 (AL not 0), 2 (no such file), 3 (no such path), 5 (a directory, or not
// executable), 8 (no memory for the environment or a program block), 10 (an environment with no
// end within 32 KiB), 11 (the host cannot run the file).
//
// While a host program runs the door's code runs nothing: no device is served, so nothing can
// interrupt it; input on the caller's line waits on the host side. An end the host asks of the
// door meanwhile is passed to the program; the door ends at its next service point after EXEC.
#pragma once

#include <cstdint>
#include <string>

// AH of the return code: how the program ended. A host program ended by SIGINT counts as
// Ctrl-C; one ended by another signal as a normal end with the code a host shell shows
// (128 + the signal).
constexpr uint8_t EndNormal = 0;
constexpr uint8_t EndCtrlC = 1;
constexpr uint8_t EndCriticalError = 2;
constexpr uint8_t EndResident = 3;

// EXEC's parameter block (AL = 0).
constexpr uint16_t ExecEnvironment = 0x00;  // word: segment, 0 = the parent's
constexpr uint16_t ExecCommandTail = 0x02;  // far pointer
constexpr uint16_t ExecFcb1 = 0x06;         // far pointer
constexpr uint16_t ExecFcb2 = 0x0A;         // far pointer
constexpr uint16_t ExecParameterBlockSize = 0x0E;

// A DOS program that runs inside the machine, for tests: a child that looks at or poisons the
// memory it was given, ends with INT 21h AH=4Ch, or stays resident with AH=31h. It runs with its
// own PSP current (CurrentPsp()); returning ends it with code 0.
using DosProgramBody = void (*)();
// dosPath as DOS names it after EXEC resolves it ("C:\TMP\POISON.EXE"); the file need not exist.
void RegisterDosProgram(const std::string& dosPath, DosProgramBody body);
void ClearDosPrograms();

// The return code AH=4Dh would give now (without clearing it).
uint16_t LastReturnCode();

// Thrown by the end of the process (AH=4Ch, AH=31h) when no program of the machine's own is
// running: the door itself ends there, below its run-time, which catches it at the program's
// entry. No exit procedure runs.
struct DoorProcessEnd {
  int code;
};

// How a host program reaches the sysop's terminal: the console installs these. Without them a
// program gets no terminal and never the door's standard streams.
struct ConsoleLending {
  // Hands the terminal over for the program's run; its descriptor, or -1 when there is none.
  int (*lend)() = nullptr;
  void (*takeBack)() = nullptr;
  // Headless, CON stands on the host's standard streams and a program may use them.
  bool (*standardStreams)() = nullptr;
};
void SetConsoleLending(const ConsoleLending& lending);

void InstallDosExecFunctions();
