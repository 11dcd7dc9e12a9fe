// Start-up and shut-down of the machine's parts, in the order BootMachine calls them.
#pragma once

#include "platform/machine.h"

void BootBios(const MachineConfig& config);
void BootDos(const MachineConfig& config);
void BootDosMemory(const MachineConfig& config);
void BootDosFiles(const MachineConfig& config);
void BootConsole(const MachineConfig& config);
void ShutdownConsole();
void ShutdownDosFiles();
