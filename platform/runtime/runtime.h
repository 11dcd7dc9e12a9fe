// The language run-time the kit is written against: exit procedures, Halt, run-time errors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/memory.h"

using ExitProcedure = void (*)();

// The head of the exit-procedure chain. A unit installs its handler by keeping the old value
// and storing its own; the run-time clears ExitProc before it calls a handler, and the handler
// stores the kept value back before it does its work, so the chain runs last-in first-out.
extern ExitProcedure ExitProc;
// The code the program ends with. Exit handlers may change it.
extern int ExitCode;
// Non-nil while a run-time error is pending; an exit handler clears it (and ExitCode) to take
// the error over.
extern FarPtr ErrorAddr;

// Ends the program with code: unwinds to the entry wrapper, which runs the exit chain. Inside an
// exit handler it ends that handler; the chain goes on with the next one.
[[noreturn]] void Halt(int code = 0);
// Ends the process at once with code, as INT 21h AH=4Ch does below the run-time: no exit
// procedure runs and no run-time error is reported (a swapped-out door that cannot come back
// ends so).
[[noreturn]] void EndProcess(int code);
// Ends the program with a pending run-time error.
[[noreturn]] void RunError(int code);
// The file (its name as assigned) of the pending run-time error when a file operation raised it;
// "" for any other, or when none is pending.
const std::string& RunErrorFile();

// I/O checking ({$I+} by default): a failed file operation is a run-time error with its DOS
// code. With checking off the code is kept for IOResult and later file operations do nothing
// until it is read.
void SetIoChecking(bool on);
bool IoChecking();
// The pending I/O result, cleared by reading it.
int IOResult();
// Called by file operations on a failure (on the file named, if any): a run-time error, or the
// kept result.
void IoFail(int code, const std::string& file = "");
// True while an unread I/O failure blocks further file operations.
bool IoBlocked();

// The program's entry wrapper: runs body, then the exit chain, then the run-time's own report
// for an error still pending ("Runtime error N at SSSS:OOOO."), and returns the exit code.
int RunProgram(void (*body)());

// Where the program is: an end asked from outside (a host signal) may Halt only a running body,
// never the exit chain.
enum class ProgramPhase { NotStarted, Running, Ending };
ProgramPhase CurrentProgramPhase();

// Ends a running body for a host signal with 128 + the signal, so the exit chain runs; false
// while the request must wait (before the body, inside a hardware interrupt's handler). During
// the exit chain the request is dropped: a Halt there would cut a handler (the write-back) short.
bool EndProgramOnRequest(int signal);

// Clears the run-time state (chain, codes, I/O result); for tests that start programs anew.
void ResetRuntime();
