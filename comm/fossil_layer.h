// The device layer that serves a port through a resident FOSSIL driver on INT 14h. The driver
// keeps the buffers; every slot is one or two driver calls.
#pragma once

#include <cstdint>

// Fills every slot of the device table but PortStartTransmit (slot 10), which keeps what it
// held: a FOSSIL port never needs it.
void InstallFossilLayer();

// The driver's baud code (bits 7-5 of its line byte) for a rate, or -1 when it has none.
int FossilBaudCode(int32_t baud);
// The rate of a code 0-7.
int32_t FossilCodeBaud(uint8_t code);
