// The device layer that drives an 8250-family UART directly: one interrupt handler per open
// port, rings in the port's record, XON/XOFF and RTS/CTS flow control, and the UART's state
// saved at open and put back at close.
#pragma once

#include <cstdint>

#include "comm/com_port.h"
#include "platform/machine/memory.h"

constexpr int UartIrqSlots = 8;

// Writes all 29 slots of the device table.
void InstallUartLayer();
// The unit's start-up: installs the layer, frees the interrupt entries, resets the COM tables
// and puts the layer's exit handler into the exit chain.
void UartLayerStartup();
// The exit handler: every UART port still open gets its interrupt switched off, its vector
// back and, with OptRestoreUart, its registers as they were found.
void UartLayerExitHook();

// Queues nothing: sends the byte at outTail now (the handler and PortStartTransmit call it).
void TransmitNext(ComPort& port);
// Waits for the transmit holding register, then writes byte there.
void SendByteNow(ComPort& port, uint8_t byte);
// The body of interrupt entry slot (1-8).
void UartInterrupt(int slot);
