// The emulated PC as a whole: every room started in its order from the host's settings, and
// shut down again. A program built on the kit starts here.
#pragma once

#include "platform/machine/machine.h"

// Reads the TELVIK_* settings from the host environment.
MachineConfig ConfigFromHost(int argc, char** argv, char** envp);

// Starts the machine afresh: memory, vectors, BIOS data, DOS, devices, the run-time.
void BootMachine(const MachineConfig& config);
// Releases host resources (files, lines, the terminal); safe to call more than once.
void ShutdownMachine();

// Boots from the host's settings, runs body as the DOS program, shuts down; returns the exit
// code. This is main() of every program built on the kit.
int RunDosProgram(int argc, char** argv, char** envp, void (*body)());

// The local console: display adapter, video BIOS, keyboard, speaker, and the sysop's terminal
// when one is attached.
void BootConsole(const MachineConfig& config);
void ShutdownConsole();
