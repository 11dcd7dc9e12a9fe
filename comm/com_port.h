// The record of one open serial port, shared by the generic port operations and the device
// layers. It lives in the door's heap next to its two rings.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/machine/memory.h"

// Bits of ComPort::options.
constexpr uint16_t OptPartialString = 0x0001;
constexpr uint16_t OptKeepTerminator = 0x0002;
constexpr uint16_t OptNoRoomCheck = 0x0004;
constexpr uint16_t OptIgnoreCase = 0x0008;
constexpr uint16_t OptRestoreUart = 0x0010;
constexpr uint16_t OptDropOnClose = 0x0020;
constexpr uint16_t OptRaiseAtInit = 0x0040;
constexpr uint16_t OptLayerOwned = 0x1000;
constexpr uint16_t OptFossilWaitSend = 0x2000;
constexpr uint16_t OptFossilTrueFree = 0x4000;
constexpr uint16_t OptFossilOneIsEmpty = 0x8000;
constexpr uint16_t OptUartDefaults = 0x0077;
constexpr uint16_t OptFossilDefaults = 0xA077;

// Bits of ComPort::modemStatus (the modem-status register's layout).
constexpr uint8_t ModemStatusDeltaCts = 0x01;
constexpr uint8_t ModemStatusDeltaDsr = 0x02;
constexpr uint8_t ModemStatusDeltaDcd = 0x08;
constexpr uint8_t ModemStatusCts = 0x10;
constexpr uint8_t ModemStatusDsr = 0x20;
constexpr uint8_t ModemStatusRi = 0x40;
constexpr uint8_t ModemStatusDcd = 0x80;

// Bits of ComPort::modemControl.
constexpr uint8_t ModemControlDtr = 0x01;
constexpr uint8_t ModemControlRts = 0x02;
constexpr uint8_t ModemControlOut2 = 0x08;

// Bits of ComPort::lineStatus.
constexpr uint8_t LineStatusDataReady = 0x01;
constexpr uint8_t LineStatusOverrun = 0x02;
constexpr uint8_t LineStatusParity = 0x04;
constexpr uint8_t LineStatusFraming = 0x08;
constexpr uint8_t LineStatusBreak = 0x10;
constexpr uint8_t LineStatusTxHoldingEmpty = 0x20;
constexpr uint8_t LineStatusTxEmpty = 0x40;

// Bits of ComPort::swFlowOptions.
constexpr uint8_t SwFlowSendXoff = 0x01;
constexpr uint8_t SwFlowObeyXoff = 0x02;

// Values of ComPort::txBlocked.
constexpr uint8_t TxNotBlocked = 0;
constexpr uint8_t TxBlockedHardware = 1;
constexpr uint8_t TxBlockedXoff = 2;

constexpr uint8_t DefaultXonChar = 0x11;
constexpr uint8_t DefaultXoffChar = 0x13;

// Ring sizes a device layer accepts.
constexpr uint16_t MinRingSize = 10;
constexpr uint16_t MaxRingSize = 65521;

// UART registers and vector kept across an open or a DOS shell.
struct UartSavedState {
  uint8_t ier = 0;
  uint8_t mcr = 0;
  uint8_t lcr = 0;
  uint8_t divisorLow = 0;
  uint8_t divisorHigh = 0;
  uint8_t fifoState = 0;
  FarPtr savedVector;
};

// The layer's close operation; it sets the variable to nil.
using PortCloseProc = void (*)(FarPtr& port);
// Sees every error reported for the port; may change its copy of the code.
using PortErrorHook = void (*)(FarPtr hookData, uint16_t& code);
// Asked while a port operation waits; true stops the wait.
using PortAbortFunc = bool (*)();

// The built-in do-nothing error hook and the abort function that always answers false.
void PortNoErrorHook(FarPtr hookData, uint16_t& code);
bool PortNeverAbort();

struct ComPort {
  uint16_t baseAddress = 0;
  uint16_t options = 0;
  uint16_t inSize = 0;
  uint16_t inCount = 0;
  uint16_t outSize = 0;
  uint16_t outCount = 0;
  uint16_t overflowCount = 0;
  uint16_t swOffMark = 0;
  uint16_t swOnMark = 0;
  uint16_t hwOffMark = 0;
  uint16_t hwOnMark = 0;
  int32_t baud = 0;
  FarPtr inBuffer, inHead, inTail, inEnd;
  FarPtr outBuffer, outHead, outTail, outEnd;
  uint8_t comIndex = 0;
  uint8_t vector = 0;
  uint8_t irq = 0;
  uint8_t ierShadow = 0;
  uint8_t registryIndex = 0;
  uint8_t irqSlot = 0;
  uint8_t modemStatus = 0;
  uint8_t modemControl = 0;
  uint8_t lineStatus = 0;
  uint8_t lineControl = 0;
  uint8_t swFlowOptions = 0;
  bool xoffReceived = false;
  bool xoffSent = false;
  uint8_t xonChar = DefaultXonChar;
  uint8_t xoffChar = DefaultXoffChar;
  bool breakReceived = false;
  bool txIdle = true;
  bool txIntEnabled = false;
  bool directAccess = false;
  bool noScratchUart = false;
  uint8_t parity = 0;
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint8_t txBlocked = TxNotBlocked;
  uint8_t hwExpected = 0;
  uint8_t hwTxMask = 0;
  uint8_t hwAssertLevels = 0;
  uint8_t hwRxBits = 0;
  bool rxBlockedHw = false;
  bool stripErrorClass = false;
  PortCloseProc closeProc = nullptr;
  PortErrorHook errorHook = PortNoErrorHook;
  FarPtr errorHookData;
  PortAbortFunc abortFunc = PortNeverAbort;
  UartSavedState savedState;
};
static_assert(std::is_trivially_copyable_v<ComPort>);

// The record behind a non-nil port pointer.
inline ComPort& PortRecord(FarPtr port) { return *FarAs<ComPort>(port); }

// Rings are single blocks from the heap, so every pointer into one shares its segment.
inline uint16_t RingOffset(FarPtr buffer, FarPtr p) {
  return static_cast<uint16_t>(p.offset - buffer.offset);
}
inline FarPtr RingAt(FarPtr buffer, uint16_t offset) {
  return FarPtr(buffer.segment, static_cast<uint16_t>(buffer.offset + offset));
}
// p moved one byte on, back to buffer at end.
inline FarPtr RingNext(FarPtr p, FarPtr buffer, FarPtr end) {
  FarPtr next(p.segment, static_cast<uint16_t>(p.offset + 1));
  return next == end ? buffer : next;
}
