// What the UART layer knows of the PC's serial hardware: the COM tables, the controller's
// registers, identification of the controller type, its FIFO, and the PS/2 test.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

constexpr int ComIndexCount = 8;

extern uint16_t ComBaseTable[ComIndexCount];
extern uint8_t ComIrqTable[ComIndexCount];
extern uint8_t ComVectorTable[ComIndexCount];

// How COM index 2 and 3 are placed at every open.
constexpr uint8_t ComAddressPs2 = 0;
constexpr uint8_t ComAddressIsa = 1;
constexpr uint8_t ComAddressDetect = 2;
constexpr uint8_t ComAddressAsConfigured = 3;
extern uint8_t ComAddressMode;

// Puts the tables and ComAddressMode back to their start-up values.
void ResetComTables();
// Sets the tables for COM index 2 and 3 as ComAddressMode says.
void ApplyComAddressMode(uint8_t comIndex);

// Controller register offsets from the base address, and the bits the layer relies on.
constexpr uint16_t RegData = 0;  // receive buffer, transmit holding, divisor low
constexpr uint16_t RegIer = 1;   // interrupt enable, divisor high
constexpr uint16_t RegIir = 2;   // interrupt identification (read), FIFO control (write)
constexpr uint16_t RegLcr = 3;
constexpr uint16_t RegMcr = 4;
constexpr uint16_t RegLsr = 5;
constexpr uint16_t RegMsr = 6;
constexpr uint16_t RegScratch = 7;

constexpr uint8_t IerRx = 0x01, IerTx = 0x02, IerLine = 0x04, IerModem = 0x08;
constexpr uint8_t IirNone = 0x01;
constexpr uint8_t IirFifoBits = 0xC0;
constexpr uint8_t LcrDivisorLatch = 0x80;
constexpr uint8_t LcrSetBreak = 0x40;
constexpr uint8_t McrOutput2 = 0x08;

// Types DetectUartType answers, and their names.
constexpr uint8_t UartNone = 0, Uart8250B = 1, Uart16450 = 2, Uart16550 = 3, Uart16550A = 4;
extern const Str19 UartTypeNames[5];

// 0-4; with checkPresent, 0 when nothing answers like a UART.
uint8_t DetectUartType(uint16_t base, bool checkPresent);
// Trigger levels 1, 4, 8 and 14; disable leaves the FIFO off.
void SetUartFifo(uint16_t base, bool enable, uint8_t level);
bool UartFifoEnabled(uint16_t base);
// IER bits 7-4, IIR bits 5-4 and MCR bits 7-5 all read 0.
bool UartResponds(uint16_t base);
// After writing 0 to IER it reads back 0 (IER is put back afterwards).
bool UartIerClears(uint16_t base);
bool IsPs2Machine();

// Slot 28.
void UartConfigureCom(uint8_t comIndex, uint16_t baseAddress, uint8_t irq, uint8_t vector);
