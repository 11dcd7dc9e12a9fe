// The FOSSIL driver reached through INT 14h: the COM ports' host lines (TELVIK_COMn) with
// buffers of the driver's own. A port's line is the driver's from its initialisation (04h) to
// its de-initialisation (05h); meanwhile the UART is cut off it. Present unless
// TELVIK_FOSSIL=off, which leaves INT 14h pointing nowhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bios/fossil_port.h"
#include "platform/machine/machine.h"

constexpr uint8_t FossilVector = 0x14;
constexpr uint16_t FossilSignature = 0x1954;

// Function numbers (AH); DX is the port, 0 = COM1.
constexpr uint8_t FossilSetLine = 0x00;
constexpr uint8_t FossilSendWait = 0x01;
constexpr uint8_t FossilReceiveWait = 0x02;
constexpr uint8_t FossilStatus = 0x03;
constexpr uint8_t FossilInitialise = 0x04;
constexpr uint8_t FossilDeinitialise = 0x05;
constexpr uint8_t FossilDtr = 0x06;
constexpr uint8_t FossilPurgeOutput = 0x09;
constexpr uint8_t FossilPurgeInput = 0x0A;
constexpr uint8_t FossilSendNoWait = 0x0B;
constexpr uint8_t FossilPeek = 0x0C;
constexpr uint8_t FossilFlowControl = 0x0F;
constexpr uint8_t FossilDriverInfo = 0x1B;

// AH of a receive (or a send) that gave up: bit 7 and bits 2-0.
constexpr uint8_t FossilTimedOut = 0x87;
// How long a waiting send or receive waits while the carrier stays up.
constexpr int64_t FossilWaitLimitMs = 10000;

// The line byte of 00h: baud code in bits 7-5, parity in 4-3 (0 none, 1 odd, 3 even), two
// stop bits in bit 2, data bits - 5 in 1-0.
constexpr int FossilBaudShift = 5;
// The rate of a baud code 0-7 (2 = 300 ... 7 = 9600, 0 = 19200, 1 = 38400).
int32_t FossilBaudRate(uint8_t code);
LineSettings FossilLineSettings(uint8_t lineByte);

// Offsets in the information block of 1Bh.
constexpr uint16_t FossilInfoSize = 21;
constexpr uint16_t InfoStructSize = 0;
constexpr uint16_t InfoMajorVersion = 2;
constexpr uint16_t InfoMinorVersion = 3;
constexpr uint16_t InfoIdent = 4;
constexpr uint16_t InfoReceiveSize = 8;
constexpr uint16_t InfoReceiveFree = 10;
constexpr uint16_t InfoTransmitSize = 12;
constexpr uint16_t InfoTransmitFree = 14;
constexpr uint16_t InfoScreenColumns = 16;
constexpr uint16_t InfoScreenRows = 17;
constexpr uint16_t InfoLineByte = 18;

// TELVIK_FOSSIL: "" or "on" present, "off" absent; false for anything else.
bool ParseFossilSetting(const std::string& text, bool& present);
bool FossilPresent();
// The driver's port of a COM index 0-7, or nullptr.
FossilPort* FossilPortOf(int comIndex);

// The FOSSIL driver on INT 14h (TELVIK_FOSSIL), after the serial hardware.
void BootFossil(const MachineConfig& config);
void ShutdownFossil();
