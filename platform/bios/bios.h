// The BIOS services that are not tied to a device model: equipment, memory size, the system
// configuration table, the tick count, time-slice release.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"

void BootBios(const MachineConfig& config);
// The model byte at F000:FFFE and the INT 15h C0h table (absent: the call fails, as on a PC
// or XT). BootBios sets up an AT.
void SetMachineModel(uint8_t model, uint8_t submodel, bool configTable);
