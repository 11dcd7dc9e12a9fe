// The table through which the generic port operations reach the active device layer.
// Installing a layer overwrites its slots; every open port is served by the last one.
#pragma once

#include <cstdint>

#include "comm/com_port.h"
#include "platform/machine/memory.h"

// Slot order is fixed; a port is a pointer to its ComPort record.
struct PortDeviceTable {
  // The port is passed by reference because this slot hands the new one back, as portOpen does
  // too.
  void (*portInit)(FarPtr& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options);
  void (*portOpen)(FarPtr& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize);
  void (*portClose)(FarPtr& port);
  void (*portSetLine)(FarPtr port, int32_t baud, uint8_t parity, uint8_t dataBits,
                      uint8_t stopBits);
  void (*portGetLine)(FarPtr port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                      uint8_t& stopBits, bool fromHardware);
  // Sets both lines in one call. A caller that wants to change one has to pass the other's present
  // state, as PortSetDTR does from the record.
  void (*portSetModemControl)(FarPtr port, bool dtr, bool rts);
  void (*portGetModemControl)(FarPtr port, bool& dtr, bool& rts);
  void (*portGetChar)(FarPtr port, uint8_t& ch);
  // Looks without taking: the byte is still there for the next portGetChar, and the count of
  // waiting bytes does not change.
  void (*portPeekChar)(FarPtr port, uint8_t& ch, uint16_t index);
  // Has no result of its own; PortPutString and PortPutBlock look at LastPortError after each
  // byte, since a full buffer may refuse it.
  void (*portPutChar)(FarPtr port, uint8_t ch);
  // PortPutBlock calls this with interrupts disabled, after it has put the bytes in the ring and
  // raised the count. A layer's version must therefore work in that state.
  void (*portStartTransmit)(FarPtr port);
  // Polled on each pass of a timed read, so it has to answer at once; a version that waited would
  // hold up the time-out and the abort test.
  bool (*portCharReady)(FarPtr port);
  bool (*portTransmitReady)(FarPtr port);
  void (*portSendBreak)(FarPtr port);
  void (*portActivate)(FarPtr port, bool installVector);
  void (*portDeactivate)(FarPtr port, bool restoreVector);
  // The state belongs to the caller, who passes it to portRestoreUartState to put the UART back.
  void (*portSaveUartState)(FarPtr port, UartSavedState& state);
  void (*portRestoreUartState)(FarPtr port, const UartSavedState& state);
  // Slot 18, counting from 0. It stays in place when the null layer is installed, so a failing
  // call can still report its error.
  void (*portReportError)(FarPtr port, uint16_t code);
  uint8_t (*portGetLineStatus)(FarPtr port);
  // PortModemStatus calls this with interrupts disabled and stores the result in the record before
  // masking it.
  uint8_t (*portGetModemStatus)(FarPtr port);
  // The two marks have the same type, so a call that swaps them would still compile; offMark comes
  // first here and in portSetSoftwareFlow.
  void (*portSetHardwareFlow)(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
                              uint16_t hwOptions);
  uint8_t (*portHardwareFlowState)(FarPtr port);
  void (*portSetSoftwareFlow)(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
                              uint16_t swOptions);
  uint8_t (*portSoftwareFlowState)(FarPtr port);
  void (*portSetFlowChars)(FarPtr port, uint8_t xonChar, uint8_t xoffChar, bool resume);
  // Free counts come first, then used ones, with input before output in both pairs. All four are
  // uint16_t references, so the compiler would not notice a wrong order.
  void (*portBufferStatus)(FarPtr port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                           uint16_t& outUsed);
  void (*portFlushBuffers)(FarPtr port, bool input, bool output);
  // The one slot without a port: it works on a COM index, before a port is opened on it.
  void (*portConfigureCom)(uint8_t comIndex, uint16_t baseAddress, uint8_t irq, uint8_t vector);
};
constexpr int PortDeviceSlots = 29;
// Catches a slot added or removed without a change to the count. It cannot see two slots swapped,
// which would misdirect calls if a layer fills the table by position.
static_assert(sizeof(PortDeviceTable) == PortDeviceSlots * sizeof(void (*)()));

// Starts out holding the null layer and the common error report.
extern PortDeviceTable portDeviceTable;

// The error report every layer puts in slot 18: store the code, let the port's hook see it,
// keep only the condition part when the port strips the class.
void PortReportErrorCommon(FarPtr port, uint16_t code);

// The slots, called by name.
inline void PortInit(FarPtr& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                     uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  // The table is read at the time of the call, so installing another layer redirects ports that
  // are already open as well.
  portDeviceTable.portInit(port, comIndex, baud, parity, dataBits, stopBits, inSize, outSize,
                           options);
}
inline void PortOpen(FarPtr& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
  portDeviceTable.portOpen(port, comIndex, inSize, outSize);
}
// A nil port is ignored.
inline void PortClose(FarPtr& port) { portDeviceTable.portClose(port); }
inline void PortSetLine(FarPtr port, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits) {
  portDeviceTable.portSetLine(port, baud, parity, dataBits, stopBits);
}
inline void PortGetLine(FarPtr port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                        uint8_t& stopBits, bool fromHardware) {
  portDeviceTable.portGetLine(port, baud, parity, dataBits, stopBits, fromHardware);
}
inline void PortSetModemControl(FarPtr port, bool dtr, bool rts) {
  portDeviceTable.portSetModemControl(port, dtr, rts);
}
inline void PortGetModemControl(FarPtr port, bool& dtr, bool& rts) {
  portDeviceTable.portGetModemControl(port, dtr, rts);
}
// 255 when nothing is waiting.
inline void PortGetChar(FarPtr port, uint8_t& ch) { portDeviceTable.portGetChar(port, ch); }
// index 1 is the next byte.
inline void PortPeekChar(FarPtr port, uint8_t& ch, uint16_t index) {
  portDeviceTable.portPeekChar(port, ch, index);
}
inline void PortPutChar(FarPtr port, uint8_t ch) { portDeviceTable.portPutChar(port, ch); }
inline void PortStartTransmit(FarPtr port) { portDeviceTable.portStartTransmit(port); }
inline bool PortCharReady(FarPtr port) { return portDeviceTable.portCharReady(port); }
inline bool PortTransmitReady(FarPtr port) { return portDeviceTable.portTransmitReady(port); }
inline void PortSendBreak(FarPtr port) { portDeviceTable.portSendBreak(port); }
inline void PortActivate(FarPtr port, bool installVector) {
  portDeviceTable.portActivate(port, installVector);
}
inline void PortDeactivate(FarPtr port, bool restoreVector) {
  portDeviceTable.portDeactivate(port, restoreVector);
}
inline void PortSaveUartState(FarPtr port, UartSavedState& state) {
  portDeviceTable.portSaveUartState(port, state);
}
inline void PortRestoreUartState(FarPtr port, const UartSavedState& state) {
  portDeviceTable.portRestoreUartState(port, state);
}
// Going through the slot, rather than setting LastPortError directly, is what lets the port's hook
// see the code and the class be stripped.
inline void PortReportError(FarPtr port, uint16_t code) {
  portDeviceTable.portReportError(port, code);
}
inline uint8_t PortGetLineStatus(FarPtr port) { return portDeviceTable.portGetLineStatus(port); }
inline uint8_t PortGetModemStatus(FarPtr port) { return portDeviceTable.portGetModemStatus(port); }
inline void PortSetHardwareFlow(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
                                uint16_t hwOptions) {
  portDeviceTable.portSetHardwareFlow(port, enable, offMark, onMark, hwOptions);
}
// 0 off, 1 on, 2 transmit held, 3 receive held, 4 both.
inline uint8_t PortHardwareFlowState(FarPtr port) {
  return portDeviceTable.portHardwareFlowState(port);
}
inline void PortSetSoftwareFlow(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
                                uint16_t swOptions) {
  portDeviceTable.portSetSoftwareFlow(port, enable, offMark, onMark, swOptions);
}
inline uint8_t PortSoftwareFlowState(FarPtr port) {
  return portDeviceTable.portSoftwareFlowState(port);
}
inline void PortSetFlowChars(FarPtr port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
  portDeviceTable.portSetFlowChars(port, xonChar, xoffChar, resume);
}
inline void PortBufferStatus(FarPtr port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                             uint16_t& outUsed) {
  portDeviceTable.portBufferStatus(port, inFree, outFree, inUsed, outUsed);
}
// The two flags choose the sides: PortFlushInput passes true and false, PortFlushOutput the
// reverse.
inline void PortFlushBuffers(FarPtr port, bool input, bool output) {
  portDeviceTable.portFlushBuffers(port, input, output);
}
// Takes effect at the next open of that COM index.
inline void PortConfigureCom(uint8_t comIndex, uint16_t baseAddress, uint8_t irq, uint8_t vector) {
  portDeviceTable.portConfigureCom(comIndex, baseAddress, irq, vector);
}
