// Start-up and shut-down of the machine's parts, in the order BootMachine calls them.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"

void BootBios(const MachineConfig& config);
// The model byte at F000:FFFE and the INT 15h C0h table (absent: the call fails, as on a PC
// or XT). BootBios sets up an AT.
void SetMachineModel(uint8_t model, uint8_t submodel, bool configTable);
// The interrupt controllers, the UARTs and their host lines (TELVIK_COMn, TELVIK_MODEL).
void BootSerial(const MachineConfig& config);
void ShutdownSerial();
// The FOSSIL driver on INT 14h (TELVIK_FOSSIL), after the serial hardware.
void BootFossil(const MachineConfig& config);
void ShutdownFossil();
void BootDos(const MachineConfig& config);
void BootDosMemory(const MachineConfig& config);
void BootDosFiles(const MachineConfig& config);
void BootConsole(const MachineConfig& config);
void ShutdownConsole();
void ShutdownDosFiles();
