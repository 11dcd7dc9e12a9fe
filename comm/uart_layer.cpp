/*
 * Drives serial ports through interrupts, with one ComPort record and two rings for each open
 * port. UartOpen claims the memory, a registry entry and an interrupt slot, and UartActivate hooks
 * the vector; UartClose gives all of it back. Received bytes pass from UartInterrupt into the
 * input ring and leave through UartGetChar. UartPutChar fills the output ring, which TransmitNext
 * empties, started from the foreground when the transmitter is idle and carried on by the transmit
 * interrupt. UartLayerStartup has to run first, since it fills the COM tables and installs the
 * device table.
 */
#include "comm/uart_layer.h"

#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "comm/uart_hardware.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"
#include "platform/runtime/runtime.h"
#include "support/alloc.h"
#include "support/port_error.h"

namespace {

constexpr uint8_t IerActive = IerRx | IerLine | IerModem;
constexpr uint8_t IerSending = IerActive | IerTx;
constexpr uint8_t IirSourceBits = 0x06;
constexpr uint8_t SourceModem = 0x00, SourceTx = 0x02, SourceRx = 0x04, SourceLine = 0x06;
constexpr uint16_t MasterCommand = 0x20, MasterMask = 0x21;
constexpr uint16_t SlaveCommand = 0xA0, SlaveMask = 0xA1;
constexpr uint8_t EndOfInterrupt = 0x20;
constexpr uint8_t CascadeBit = 1 << 2;
constexpr uint8_t LastIrq = 15, FirstSlaveIrq = 8;

// UartClock is the rate at divisor 1. The lowest rate, 10, gives divisor 11520, which still fits
// the 16-bit divisor latch.
constexpr int32_t MinBaud = 10, MaxBaud = 115200, UartClock = 115200;
constexpr uint16_t LineIdlePolls = 30000;
// A controller that never empties its transmitter must not hang the door: a status wait gives
// up after this many polls.
constexpr uint32_t StatusWaitPolls = 1000000;
constexpr uint8_t LineErrorBits = LineStatusOverrun | LineStatusParity | LineStatusFraming;

// Indexed by the parity number, 0 to 4, and already in place for the line control register.
constexpr uint8_t ParityBits[5] = {0x00, 0x08, 0x18, 0x28, 0x38};
constexpr uint8_t DataBitsMask = 0x03, TwoStopBits = 0x04, ParityField = 0x38;

// Hardware flow option bits.
constexpr uint16_t HwRxDtr = 0x01, HwRxRts = 0x02, HwTxDsr = 0x04, HwTxCts = 0x08;
constexpr uint16_t HwInvertDtr = 0x10, HwInvertRts = 0x20, HwInvertDsr = 0x40, HwInvertCts = 0x80;

// Indexed by slot number from 1; entry 0 is not used, because slot 0 means that none was found.
bool slotInUse[UartIrqSlots + 1];
ExitProcedure savedExitProc = nullptr;

// An interrupt routine receives only the registers, so each slot gets its own instance with the
// slot number built in.
template <int Slot>
void IrqEntry(Registers&) {
  UartInterrupt(Slot);
}
constexpr NativeRoutine IrqEntries[UartIrqSlots + 1] = {nullptr,     IrqEntry<1>, IrqEntry<2>,
                                                        IrqEntry<3>, IrqEntry<4>, IrqEntry<5>,
                                                        IrqEntry<6>, IrqEntry<7>, IrqEntry<8>};

uint8_t In(const ComPort& p, uint16_t reg) { return PortIn(p.baseAddress + reg); }
void Out(const ComPort& p, uint16_t reg, uint8_t v) { PortOut(p.baseAddress + reg, v); }

// Returns when the bit is set or the polls run out, without telling which; the callers write to
// the controller either way.
void WaitForLsr(const ComPort& p, uint8_t bit) {
  for (uint32_t i = 0; i < StatusWaitPolls && !(In(p, RegLsr) & bit); ++i) {
  }
}

// Reading these clears what the controller still has pending.
void ClearPending(ComPort& p, bool keepStatus) {
  uint8_t lsr = In(p, RegLsr);
  uint8_t msr = In(p, RegMsr);
  In(p, RegData);
  In(p, RegIir);
  // The stored modem status matters to flow control: TransmitNext tests this copy, not the
  // register.
  if (keepStatus) {
    p.lineStatus = lsr;
    p.modemStatus = msr;
  }
}

uint16_t MaskPort(uint8_t irq) { return irq < FirstSlaveIrq ? MasterMask : SlaveMask; }
// IRQ 10 is bit 10 % 8 = 2 of the slave's mask, so 0x04.
uint8_t MaskBit(uint8_t irq) { return 1 << (irq % FirstSlaveIrq); }

// Gives the blocks back in the reverse order of their allocation. After a failed allocation some
// of the pointers are still nil, so ReleaseBlock is also called with those.
void Release(FarPtr& record, FarPtr& inRing, uint16_t inSize, FarPtr& outRing, uint16_t outSize) {
  ReleaseBlock(outRing, outSize);
  ReleaseBlock(inRing, inSize);
  ReleaseBlock(record, sizeof(ComPort));
}

// Everything an open or a close gives back.
void ReleasePort(FarPtr& port) {
  ComPort& rec = PortRecord(port);
  int entry = rec.registryIndex;
  if (rec.irqSlot >= 1 && rec.irqSlot <= UartIrqSlots) slotInUse[rec.irqSlot] = false;
  // The pointers and sizes are copied out first because the record that holds them is itself
  // released.
  FarPtr record = port, inRing = rec.inBuffer, outRing = rec.outBuffer;
  uint16_t inSize = rec.inSize, outSize = rec.outSize;
  Release(record, inRing, inSize, outRing, outSize);
  if (entry >= PortRegistryFirst && entry <= PortRegistryLast) PortRegistry[entry] = FarPtr();
  port = FarPtr();
}

// The registers of the restore, without the status reads at its end.
void RestoreRegisters(ComPort& p, const UartSavedState& s) {
  Out(p, RegIer, s.ier);
  Out(p, RegMcr, s.mcr);
  // While the divisor latch bit is set, the data and IER offsets address the divisor. A handler
  // running in between would take a divisor byte for received data, so interrupts stay off until
  // LCR is back.
  uint16_t flags = SaveAndDisableInterrupts();
  Out(p, RegLcr, s.lcr | LcrDivisorLatch);
  Out(p, RegData, s.divisorLow);
  Out(p, RegIer, s.divisorHigh);
  Out(p, RegLcr, s.lcr);
  RestoreInterrupts(flags);
  // The saved IIR tells only whether the FIFO was on, not its trigger level, so a FIFO that was on
  // comes back with level 8.
  if (DetectUartType(p.baseAddress, false) == Uart16550A) {
    if ((s.fifoState & IirFifoBits) == IirFifoBits)
      SetUartFifo(p.baseAddress, true, 8);
    else
      SetUartFifo(p.baseAddress, false, 0);
  }
  for (int i = 0; i < ComIndexCount; ++i)
    if (ComBaseTable[i] == p.baseAddress) SetIntVec(ComVectorTable[i], s.savedVector);
}

// Expects interrupts to be off or to be called from the handler, as it moves the head and the
// count in separate steps.
void StoreReceived(ComPort& p, uint8_t byte) {
  if (p.inCount < p.inSize) {
    PokeB(p.inHead, byte);
    ++p.inCount;
    p.inHead = RingNext(p.inHead, p.inBuffer, p.inEnd);
  } else {
    ++p.overflowCount;
  }
}

// One received byte in the handler; false when the ring was full (back to IIR).
bool HandleReceived(ComPort& p, uint8_t byte) {
  // XOFF and XON are taken out of the stream here and never reach the ring. An XON also restarts
  // the output, since no transmit interrupt may be pending to do it.
  if (p.swFlowOptions & SwFlowObeyXoff) {
    if (byte == p.xoffChar) {
      p.xoffReceived = true;
      return true;
    }
    if (byte == p.xonChar) {
      p.xoffReceived = false;
      if (p.outCount > 0) TransmitNext(p);
      return true;
    }
  }
  // The mark is tested before the byte is stored: with a mark of 100, XOFF goes out when byte 101
  // arrives. xoffSent keeps it from being sent again for each further byte.
  if ((p.swFlowOptions & SwFlowSendXoff) && p.inCount >= p.swOffMark && !p.xoffSent) {
    p.xoffSent = true;
    SendByteNow(p, p.xoffChar);
  }
  // The XOR flips the receive lines from ready to not ready, whichever level means ready.
  // UartGetChar flips them back with the same XOR, so rxBlockedHw must guard against a second flip
  // in the same direction.
  if (p.hwRxBits != 0 && p.inCount >= p.hwOffMark && !p.rxBlockedHw) {
    p.modemControl ^= p.hwRxBits;
    p.rxBlockedHw = true;
    Out(p, RegMcr, p.modemControl);
  }
  // The byte has already been read from the controller, so it is lost and only counted;
  // UartGetChar reports the loss later.
  if (p.inCount >= p.inSize) {
    ++p.overflowCount;
    return false;
  }
  StoreReceived(p, byte);
  return true;
}

// Slots.

void UartGetLine(FarPtr port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                 bool fromHardware);
void UartGetModemControl(FarPtr port, bool& dtr, bool& rts);
void UartActivate(FarPtr port, bool installVector);
void UartDeactivate(FarPtr port, bool restoreVector);
void UartSaveState(FarPtr port, UartSavedState& state);
void UartSetLine(FarPtr port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void UartSetModemControl(FarPtr port, bool dtr, bool rts);
void UartClose(FarPtr& port);

void UartOpen(FarPtr& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
  SetLastPortError(PortErrNone);
  port = FarPtr();
  if (inSize < MinRingSize || inSize > MaxRingSize || outSize < MinRingSize ||
      outSize > MaxRingSize) {
    SetLastPortError(PortErrBadRingSize);
    return;
  }
  FarPtr record, inRing, outRing;
  if (!TryAlloc(record, sizeof(ComPort)) || !TryAlloc(inRing, inSize) ||
      !TryAlloc(outRing, outSize)) {
    Release(record, inRing, inSize, outRing, outSize);
    SetLastPortError(PortErrNoMemory);
    return;
  }
  // Has to come before the table lookup, as it may move COM index 2 and 3.
  ApplyComAddressMode(comIndex);
  uint16_t base = comIndex < ComIndexCount ? ComBaseTable[comIndex] : 0;
  if (base == 0 || !(UartResponds(base) && UartIerClears(base))) {
    Release(record, inRing, inSize, outRing, outSize);
    SetLastPortError(PortErrNoUart);
    return;
  }
  ComPort& rec = PortRecord(record);
  rec = ComPort{};
  rec.baseAddress = base;
  rec.vector = ComVectorTable[comIndex];
  rec.comIndex = comIndex;
  // Saved before UartDeactivate and UartActivate change IER, MCR and the vector; a later save
  // would record this layer's own settings.
  UartSaveState(record, rec.savedState);
  // The registry entry and the slot are both looked up before either is claimed, so a failure has
  // only memory to give back.
  int entry = FindFreeRegistryEntry(PortRegistryFirst, PortRegistryLast);
  int slot = 0;
  for (int s = 1; s <= UartIrqSlots && slot == 0; ++s)
    if (!slotInUse[s]) slot = s;
  if (entry == 0 || slot == 0) {
    Release(record, inRing, inSize, outRing, outSize);
    SetLastPortError(PortErrNoFreeEntry);
    return;
  }
  slotInUse[slot] = true;
  rec.registryIndex = entry;
  rec.irqSlot = slot;
  PortRegistry[entry] = record;
  rec.directAccess = true;
  rec.txIdle = true;
  rec.txIntEnabled = false;
  rec.options = OptUartDefaults;
  rec.xonChar = DefaultXonChar;
  rec.xoffChar = DefaultXoffChar;
  rec.inSize = inSize;
  rec.outSize = outSize;
  rec.inBuffer = rec.inHead = rec.inTail = inRing;
  rec.inEnd = RingAt(inRing, inSize);
  rec.outBuffer = rec.outHead = rec.outTail = outRing;
  rec.outEnd = RingAt(outRing, outSize);
  rec.closeProc = UartClose;
  rec.errorHook = PortNoErrorHook;
  rec.errorHookData = FarPtr();
  rec.abortFunc = PortNeverAbort;
  rec.stripErrorClass = false;
  rec.noScratchUart = DetectUartType(base, false) == Uart8250B;
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  // Fills the record's line settings from the controller, so an open without UartSetLine keeps the
  // line as it was found.
  UartGetLine(record, baud, parity, dataBits, stopBits, true);
  rec.lineControl = 0;
  bool dtr, rts;
  UartGetModemControl(record, dtr, rts);
  // UartDeactivate masks the line named by rec.irq, so this must be set before the call.
  rec.irq = ComIrqTable[comIndex];
  UartDeactivate(record, false);
  UartActivate(record, true);
  if (GetLastPortError() != PortErrNone) {
    // The code is kept aside and set again after the release, so the caller sees the reason of the
    // failure.
    uint16_t code = GetLastPortError();
    ReleasePort(record);
    SetLastPortError(code);
    return;
  }
  port = record;
}

void UartInit(FarPtr& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
              uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  UartOpen(port, comIndex, inSize, outSize);
  if (GetLastPortError() != PortErrNone) return;
  UartSetLine(port, baud, parity, dataBits, stopBits);
  if (GetLastPortError() != PortErrNone) {
    uint16_t code = GetLastPortError();
    UartDeactivate(port, true);
    ReleasePort(port);
    SetLastPortError(code);
    return;
  }
  ComPort& rec = PortRecord(port);
  // UartActivate has set or cleared OptLayerOwned from the IRQ. Losing it here would stop
  // UartInterrupt from acknowledging the slave controller for IRQ 8 to 15.
  rec.options = options | (rec.options & OptLayerOwned);
  bool raise = options & OptRaiseAtInit;
  UartSetModemControl(port, raise, raise);
}

void UartClose(FarPtr& port) {
  SetLastPortError(PortErrNone);
  if (port.IsNil()) return;
  ComPort& rec = PortRecord(port);
  // The vector is left alone here because both branches below put it back.
  UartDeactivate(port, false);
  if (rec.options & OptRestoreUart) {
    RestoreRegisters(rec, rec.savedState);
  } else {
    SetIntVec(rec.vector, rec.savedState.savedVector);
    rec.modemControl &= ~ModemControlOut2;
    Out(rec, RegMcr, rec.modemControl);
  }
  // Comes after the restore, so DTR and RTS drop even when the saved MCR had them raised.
  if (rec.options & OptDropOnClose) Out(rec, RegMcr, 0);
  // Must precede ReleasePort, after which rec refers to released memory.
  ClearPending(rec, false);
  ReleasePort(port);
}

void UartSetLine(FarPtr port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  // A baud of 0 keeps the current rate and changes only parity, data bits and stop bits; the
  // pending status is then kept too.
  if (baud != 0) {
    if (baud < MinBaud || baud > MaxBaud) {
      PortReportError(port, PortErrUartBadBaud);
      return;
    }
    // The division truncates: 9600 gives 12 exactly, while 57000 gives 2, which runs at 57600. The
    // record keeps the rate that was asked for.
    uint16_t divisor = UartClock / baud;
    uint16_t flags = SaveAndDisableInterrupts();
    Out(rec, RegLcr, LcrDivisorLatch);
    Out(rec, RegData, divisor & 0xFF);
    Out(rec, RegIer, divisor >> 8);
    Out(rec, RegLcr, rec.lineControl);
    RestoreInterrupts(flags);
    rec.baud = baud;
  }
  // For 7 data bits, parity 2 and 1 stop bit this is 0x18 | 0x02 | 0 = 0x1A. A parity number above
  // 4 is sent as no parity.
  uint8_t lcr = (parity <= 4 ? ParityBits[parity] : 0) | ((dataBits - 5) & DataBitsMask) |
                (stopBits == 2 ? TwoStopBits : 0);
  rec.lineControl = lcr;
  Out(rec, RegLcr, lcr);
  rec.parity = parity;
  rec.dataBits = dataBits;
  rec.stopBits = stopBits;
  if (baud != 0) ClearPending(rec, true);
}

void UartGetLine(FarPtr port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                 bool fromHardware) {
  ComPort& rec = PortRecord(port);
  if (fromHardware) {
    uint16_t flags = SaveAndDisableInterrupts();
    // Lets a character on its way out finish before the divisor latch is opened, but for at most
    // 30000 polls.
    for (uint16_t i = 0; i < LineIdlePolls && !(In(rec, RegLsr) & LineStatusTxEmpty); ++i) {
    }
    uint8_t lcr = In(rec, RegLcr);
    Out(rec, RegLcr, lcr | LcrDivisorLatch);
    uint16_t divisor = In(rec, RegData) | (In(rec, RegIer) << 8);
    Out(rec, RegLcr, lcr);
    RestoreInterrupts(flags);
    // A divisor of 0 is answered as 115200 rather than divided by. A divisor of 96 gives 1200.
    rec.baud = divisor ? UartClock / divisor : UartClock;
    rec.dataBits = (lcr & DataBitsMask) + 5;
    rec.stopBits = (lcr & TwoStopBits) ? 2 : 1;
    // The lowest bit of the field enables parity, so even values mean none and 1, 3, 5 and 7 map
    // to 1 to 4, the reverse of ParityBits.
    switch ((lcr & ParityField) >> 3) {
      case 1:
        rec.parity = 1;
        break;
      case 3:
        rec.parity = 2;
        break;
      case 5:
        rec.parity = 3;
        break;
      case 7:
        rec.parity = 4;
        break;
      default:
        rec.parity = 0;
    }
  }
  baud = rec.baud;
  parity = rec.parity;
  dataBits = rec.dataBits;
  stopBits = rec.stopBits;
}

void UartSetModemControl(FarPtr port, bool dtr, bool rts) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  // OUT2 is set whatever the arguments say: on a PC it gates the controller's interrupt onto the
  // bus, and without it the handler would never run.
  rec.modemControl = ModemControlOut2 | (dtr ? ModemControlDtr : 0) | (rts ? ModemControlRts : 0);
  Out(rec, RegMcr, rec.modemControl);
}

void UartGetModemControl(FarPtr port, bool& dtr, bool& rts) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  rec.modemControl = In(rec, RegMcr);
  dtr = rec.modemControl & ModemControlDtr;
  rts = rec.modemControl & ModemControlRts;
}

void UartGetChar(FarPtr port, uint8_t& ch) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (rec.inCount == 0) {
    ch = 0xFF;
    // The report carries the class added to the code; the last error is then set to the bare code.
    PortReportError(port, PortErrNoChar + ErrorClass1);
    SetLastPortError(PortErrNoChar);
    return;
  }
  ch = PeekB(rec.inTail);
  rec.inTail = RingNext(rec.inTail, rec.inBuffer, rec.inEnd);
  --rec.inCount;  // one read-modify-write: the handler cannot come between
  uint16_t error = PortErrNone;
  // One error is reported for a read, overrun before parity before framing, and all three bits are
  // cleared. Overflows wait until a read finds no line error.
  if (rec.lineStatus & LineStatusOverrun)
    error = PortErrOverrun;
  else if (rec.lineStatus & LineStatusParity)
    error = PortErrParity;
  else if (rec.lineStatus & LineStatusFraming)
    error = PortErrFraming;
  if (error) {
    rec.lineStatus &= ~LineErrorBits;
  } else if (rec.overflowCount > 0) {
    error = PortErrBufferFull;
    rec.overflowCount = 0;
  }
  if (error) PortReportError(port, error + ErrorClass1);
  // Below the on mark the receive lines are flipped back to ready. With a mark of 50, this is the
  // read that leaves 49 bytes.
  if (rec.hwRxBits != 0 && rec.rxBlockedHw && rec.inCount < rec.hwOnMark) {
    rec.modemControl ^= rec.hwRxBits;
    Out(rec, RegMcr, rec.modemControl);
    rec.rxBlockedHw = false;
  }
  if (rec.swFlowOptions != 0 && rec.xoffSent && rec.inCount < rec.swOnMark) {
    rec.xoffSent = false;
    SendByteNow(rec, rec.xonChar);
  }
}

void UartPeekChar(FarPtr port, uint8_t& ch, uint16_t index) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (rec.inCount < index) {
    ch = 0xFF;
    PortReportError(port, PortErrNoChar + ErrorClass1);
    SetLastPortError(PortErrNoChar);
    return;
  }
  // Index 1 is the next byte to be read. Index 0 passes the test above even on an empty ring and
  // is refused here.
  if (index > rec.inSize || index == 0) {
    PortReportError(port, PortErrBadArgument);
    return;
  }
  // With a ring of 100, the tail at offset 98 and index 5, the sum is 102, which wraps to offset
  // 2.
  uint16_t offset = RingOffset(rec.inBuffer, rec.inTail) + index - 1;
  if (offset >= rec.inSize) offset -= rec.inSize;
  ch = PeekB(RingAt(rec.inBuffer, offset));
}

void UartStartTransmit(FarPtr port) {
  ComPort& rec = PortRecord(port);
  // When the transmitter is busy nothing is done: its next interrupt takes the following byte from
  // the ring.
  if (rec.txIdle) TransmitNext(rec);
}

void UartPutChar(FarPtr port, uint8_t ch) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (rec.outCount >= rec.outSize) {
    PortReportError(port, PortErrBufferFull + ErrorClass1);
    return;
  }
  // The handler also takes bytes from this ring, so storing, counting and starting must not be
  // interrupted. The count goes up before the start because TransmitNext takes it down again.
  uint16_t flags = SaveAndDisableInterrupts();
  PokeB(rec.outHead, ch);
  ++rec.outCount;
  rec.outHead = RingNext(rec.outHead, rec.outBuffer, rec.outEnd);
  UartStartTransmit(port);
  RestoreInterrupts(flags);
}

bool UartCharReady(FarPtr port) { return PortRecord(port).inCount > 0; }

bool UartTransmitReady(FarPtr port) {
  const ComPort& rec = PortRecord(port);
  return rec.outCount < rec.outSize;
}

void UartSendBreak(FarPtr port) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  uint8_t lcr = In(rec, RegLcr);
  // Keeps the handler from refilling the holding register during the break.
  uint16_t flags = SaveAndDisableInterrupts();
  WaitForLsr(rec, LineStatusTxHoldingEmpty);
  // The zero byte times the break: the break bit is set once the byte has left the holding
  // register and cleared when the transmitter is empty.
  Out(rec, RegData, 0x00);
  WaitForLsr(rec, LineStatusTxHoldingEmpty);
  Out(rec, RegLcr, lcr | LcrSetBreak);
  WaitForLsr(rec, LineStatusTxEmpty);
  Out(rec, RegLcr, lcr);
  RestoreInterrupts(flags);
}

void UartActivate(FarPtr port, bool installVector) {
  ComPort& rec = PortRecord(port);
  uint8_t irq = ComIrqTable[rec.comIndex];
  if (irq > LastIrq) {
    // Nothing on the bus answers such a line: the port stays switched off.
    PortReportError(port, PortErrBadArgument);
    return;
  }
  uint16_t flags = SaveAndDisableInterrupts();
  rec.ierShadow = IerActive;
  Out(rec, RegIer, 0);
  Out(rec, RegIer, IerActive);
  ClearPending(rec, true);
  rec.irq = irq;
  if (irq < FirstSlaveIrq)
    rec.options &= ~OptLayerOwned;
  else
    rec.options |= OptLayerOwned;
  // The vector is in place before the line is unmasked below, so the first interrupt already finds
  // this layer's handler.
  if (installVector) SetIntVec(rec.vector, IrqEntries[rec.irqSlot]);
  uint16_t mask = MaskPort(irq);
  PortOut(mask, PortIn(mask) & ~MaskBit(irq));
  // The slave controller reaches the processor through IRQ 2 of the master, so that line has to be
  // open as well.
  if (irq >= FirstSlaveIrq) PortOut(MasterMask, PortIn(MasterMask) & ~CascadeBit);
  rec.modemControl = In(rec, RegMcr) | ModemControlOut2;
  Out(rec, RegMcr, rec.modemControl);
  rec.txIdle = true;
  rec.txIntEnabled = false;
  RestoreInterrupts(flags);
}

void UartDeactivate(FarPtr port, bool restoreVector) {
  ComPort& rec = PortRecord(port);
  uint16_t flags = SaveAndDisableInterrupts();
  rec.modemControl &= ~ModemControlOut2;
  Out(rec, RegMcr, rec.modemControl);
  Out(rec, RegIer, 0);
  ClearPending(rec, false);
  if (rec.irq <= LastIrq) {
    uint16_t mask = MaskPort(rec.irq);
    PortOut(mask, PortIn(mask) | MaskBit(rec.irq));
  }
  if (restoreVector) SetIntVec(rec.vector, rec.savedState.savedVector);
  RestoreInterrupts(flags);
}

void UartSaveState(FarPtr port, UartSavedState& state) {
  ComPort& rec = PortRecord(port);
  uint16_t base = rec.baseAddress;
  state.ier = PortIn(base + RegIer);
  state.mcr = PortIn(base + RegMcr);
  state.lcr = PortIn(base + RegLcr);
  uint16_t flags = SaveAndDisableInterrupts();
  PortOut(base + RegLcr, state.lcr | LcrDivisorLatch);
  state.divisorLow = PortIn(base + RegData);
  state.divisorHigh = PortIn(base + RegIer);
  PortOut(base + RegLcr, state.lcr);
  RestoreInterrupts(flags);
  // DetectUartType leaves a FIFO that was on switched on, so the IIR read after it still shows the
  // earlier state.
  if (DetectUartType(base, false) == Uart16550A) state.fifoState = PortIn(base + RegIir);
  for (int i = 0; i < ComIndexCount; ++i) {
    if (ComBaseTable[i] == base) {
      state.savedVector = GetIntVec(ComVectorTable[i]);
      break;
    }
  }
}

void UartRestoreState(FarPtr port, const UartSavedState& state) {
  ComPort& rec = PortRecord(port);
  RestoreRegisters(rec, state);
  ClearPending(rec, true);
}

uint8_t UartGetLineStatus(FarPtr port) {
  ComPort& rec = PortRecord(port);
  rec.lineStatus = In(rec, RegLsr);
  return rec.lineStatus;
}

// Gives the copy kept by the handler; reading the register here would clear its delta bits.
uint8_t UartGetModemStatus(FarPtr port) { return PortRecord(port).modemStatus; }

bool MarksValid(const ComPort& rec, uint16_t offMark, uint16_t onMark) {
  // The on mark may equal the off mark but not exceed it, or the sender would be released above
  // the level that stops it.
  return offMark >= MinRingSize && offMark <= rec.inSize && onMark >= MinRingSize &&
         onMark <= offMark;
}

void UartSetHardwareFlow(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
                         uint16_t hwOptions) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (!enable) {
    rec.hwRxBits = 0;
    rec.hwTxMask = 0;
    return;
  }
  if (hwOptions == 0) {
    PortReportError(port, PortErrBadArgument);
    return;
  }
  // The marks concern only the receive side, so flow control of the transmitter alone accepts any
  // values.
  if ((hwOptions & (HwRxDtr | HwRxRts)) && !MarksValid(rec, offMark, onMark)) {
    PortReportError(port, PortErrFlowMarks);
    return;
  }
  rec.hwTxMask =
      ((hwOptions & HwTxDsr) ? ModemStatusDsr : 0) | ((hwOptions & HwTxCts) ? ModemStatusCts : 0);
  // Holds the levels that permit sending. With HwTxCts alone the CTS bit is expected set; adding
  // HwInvertCts expects it clear.
  rec.hwExpected = rec.hwTxMask & ~(((hwOptions & HwInvertDsr) ? ModemStatusDsr : 0) |
                                    ((hwOptions & HwInvertCts) ? ModemStatusCts : 0));
  rec.hwRxBits =
      ((hwOptions & HwRxDtr) ? ModemControlDtr : 0) | ((hwOptions & HwRxRts) ? ModemControlRts : 0);
  rec.hwAssertLevels = rec.hwRxBits & ~(((hwOptions & HwInvertDtr) ? ModemControlDtr : 0) |
                                        ((hwOptions & HwInvertRts) ? ModemControlRts : 0));
  rec.hwOffMark = offMark;
  rec.hwOnMark = onMark;
}

uint8_t UartHardwareFlowState(FarPtr port) {
  const ComPort& rec = PortRecord(port);
  // Answers 0 for off, 1 for nothing blocked, 2 for transmit blocked, 3 for receive blocked and 4
  // for both.
  if (rec.hwRxBits == 0 && rec.hwTxMask == 0) return 0;
  bool tx = rec.txBlocked == TxBlockedHardware;
  if (rec.rxBlockedHw && tx) return 4;
  if (tx) return 2;
  if (rec.rxBlockedHw) return 3;
  return 1;
}

void UartSetSoftwareFlow(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
                         uint16_t swOptions) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (!enable) {
    rec.swFlowOptions = 0;
    return;
  }
  if ((swOptions & SwFlowSendXoff) && !MarksValid(rec, offMark, onMark)) {
    PortReportError(port, PortErrFlowMarks);
    return;
  }
  rec.swFlowOptions = swOptions & 0xFF;
  rec.swOffMark = offMark;
  rec.swOnMark = onMark;
  rec.xoffReceived = false;
  rec.xoffSent = false;
}

uint8_t UartSoftwareFlowState(FarPtr port) {
  const ComPort& rec = PortRecord(port);
  // Numbered like the hardware state: 2 when the other side has stopped this one, 3 when this side
  // has stopped the other.
  if (rec.swFlowOptions == 0) return 0;
  if (rec.xoffSent && rec.xoffReceived) return 4;
  if (rec.xoffSent) return 3;
  if (rec.xoffReceived) return 2;
  return 1;
}

void UartSetFlowChars(FarPtr port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
  ComPort& rec = PortRecord(port);
  // With resume, a received XOFF is forgotten as if an XON had come, and waiting output starts
  // again.
  if (resume && rec.xoffReceived) {
    rec.xoffReceived = false;
    if (rec.outCount > 0) {
      uint16_t flags = SaveAndDisableInterrupts();
      UartStartTransmit(port);
      RestoreInterrupts(flags);
    }
  }
  // Equal characters are ignored and the old pair stays: HandleReceived tests for XOFF first and
  // would never see an XON.
  if (xonChar != xoffChar) {
    rec.xonChar = xonChar;
    rec.xoffChar = xoffChar;
  }
}

void UartBufferStatus(FarPtr port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  const ComPort& rec = PortRecord(port);
  inFree = rec.inSize - rec.inCount;
  outFree = rec.outSize - rec.outCount;
  inUsed = rec.inCount;
  outUsed = rec.outCount;
}

void UartFlushBuffers(FarPtr port, bool input, bool output) {
  ComPort& rec = PortRecord(port);
  if (input) {
    // The handler moves the head and the count, so both must be matched without an interrupt
    // between them.
    uint16_t flags = SaveAndDisableInterrupts();
    rec.inTail = rec.inHead;
    rec.inCount = 0;
    RestoreInterrupts(flags);
    if (rec.rxBlockedHw) {
      rec.rxBlockedHw = false;
      // A line used for receive flow goes to its ready level, and a line that is not keeps its
      // present state.
      bool dtr = (rec.hwRxBits & ModemControlDtr) ? (rec.hwAssertLevels & ModemControlDtr)
                                                  : (rec.modemControl & ModemControlDtr);
      bool rts = (rec.hwRxBits & ModemControlRts) ? (rec.hwAssertLevels & ModemControlRts)
                                                  : (rec.modemControl & ModemControlRts);
      // UartSetModemControl clears the last error, so the caller's value is kept across the call.
      uint16_t error = GetLastPortError();
      UartSetModemControl(port, dtr, rts);
      SetLastPortError(error);
    }
    if (rec.swFlowOptions != 0 && rec.xoffSent) {
      rec.xoffSent = false;
      uint16_t error = GetLastPortError();
      UartPutChar(port, rec.xonChar);
      SetLastPortError(error);
    }
  }
  if (output) {
    uint16_t flags = SaveAndDisableInterrupts();
    rec.outTail = rec.outHead;
    rec.outCount = 0;
    RestoreInterrupts(flags);
  }
}

constexpr PortDeviceTable UartTable = {
    UartInit,
    UartOpen,
    UartClose,
    UartSetLine,
    UartGetLine,
    UartSetModemControl,
    UartGetModemControl,
    UartGetChar,
    UartPeekChar,
    UartPutChar,
    UartStartTransmit,
    UartCharReady,
    UartTransmitReady,
    UartSendBreak,
    UartActivate,
    UartDeactivate,
    UartSaveState,
    UartRestoreState,
    PortReportErrorCommon,
    UartGetLineStatus,
    UartGetModemStatus,
    UartSetHardwareFlow,
    UartHardwareFlowState,
    UartSetSoftwareFlow,
    UartSoftwareFlowState,
    UartSetFlowChars,
    UartBufferStatus,
    UartFlushBuffers,
    UartConfigureCom,
};

}  // namespace

void TransmitNext(ComPort& p) {
  // Blocks when a watched modem line differs from its expected level. With no watched lines the
  // mask is 0 and this never blocks. The caller must make sure that the ring holds a byte.
  if ((p.modemStatus ^ p.hwExpected) & p.hwTxMask) {
    p.txBlocked = TxBlockedHardware;
    return;
  }
  if ((p.swFlowOptions & SwFlowObeyXoff) && p.xoffReceived) {
    p.txBlocked = TxBlockedXoff;
    return;
  }
  // The transmit interrupt is enabled before the byte is sent, so SendByteNow marks the
  // transmitter busy and the interrupt that follows fetches the next byte.
  Out(p, RegIer, IerSending);
  p.txIntEnabled = true;
  SendByteNow(p, PeekB(p.outTail));
  p.txBlocked = TxNotBlocked;
  --p.outCount;
  p.outTail = RingNext(p.outTail, p.outBuffer, p.outEnd);
}

void SendByteNow(ComPort& p, uint8_t byte) {
  // From the foreground (an XON owed after a read), the handler could fill the holding
  // register between the test and the write, and one of the two bytes would be lost.
  uint16_t flags = SaveAndDisableInterrupts();
  // Busy is noted only when a transmit interrupt will come to clear it. Otherwise txIdle would
  // stay false and UartStartTransmit would never send again.
  if (p.txIntEnabled) p.txIdle = false;
  WaitForLsr(p, LineStatusTxHoldingEmpty);
  Out(p, RegData, byte);
  RestoreInterrupts(flags);
}

void UartInterrupt(int slot) {
  FarPtr port = PortRegistry[slot];
  if (port.IsNil()) {
    PortOut(MasterCommand, EndOfInterrupt);
    return;
  }
  ComPort& p = PortRecord(port);
  uint8_t iir = In(p, RegIir);
  // The PC's interrupt controller reacts to edges, so every pending source is served before
  // leaving; one left over would hold the line up and give no new edge.
  while (!(iir & IirNone)) {
    switch (iir & IirSourceBits) {
      case SourceModem:
        // Reading the register clears its delta bits, so the CTS, DSR and DCD changes seen earlier
        // are carried over into the new copy.
        p.modemStatus =
            In(p, RegMsr) |
            (p.modemStatus & (ModemStatusDeltaCts | ModemStatusDeltaDsr | ModemStatusDeltaDcd));
        // A changed line may have lifted a hardware block, and TransmitNext tests that again.
        if (p.outCount > 0) TransmitNext(p);
        break;
      case SourceTx:
        p.txIdle = true;
        // The read clears the error bits in the controller; OR keeps them for UartGetChar.
        p.lineStatus |= In(p, RegLsr);
        if (p.outCount > 0 && p.txBlocked == TxNotBlocked) {
          TransmitNext(p);
        } else {
          // With nothing to send or the output blocked, the transmit interrupt is turned off.
          // txIdle stays true, so the next UartPutChar can start again.
          Out(p, RegIer, IerActive);
          p.txIntEnabled = false;
        }
        break;
      case SourceRx: {
        // With a FIFO one interrupt can stand for several bytes, so the loop reads until data
        // ready goes away. Without one, a single byte is taken.
        bool fifo = (iir & IirFifoBits) != 0;
        for (;;) {
          if (!HandleReceived(p, In(p, RegData))) break;
          if (!fifo) break;
          uint8_t lsr = In(p, RegLsr);
          p.lineStatus |= lsr;
          if (!(lsr & LineStatusDataReady)) break;
        }
        break;
      }
      case SourceLine: {
        uint8_t lsr = In(p, RegLsr);
        p.lineStatus |= lsr;
        if (lsr & LineStatusBreak) p.breakReceived = true;
        break;
      }
    }
    iir = In(p, RegIir);
  }
  // The flag stands for IRQ 8 to 15, which pass through both controllers and need both
  // acknowledged.
  if (p.options & OptLayerOwned) PortOut(SlaveCommand, EndOfInterrupt);
  PortOut(MasterCommand, EndOfInterrupt);
  if (!p.noScratchUart) {
    // Clearing and restoring IER drops the interrupt line and raises it again if something is
    // pending, so a source that came up after the last IIR read still makes an edge.
    uint8_t ier = In(p, RegIer);
    Out(p, RegIer, 0);
    Out(p, RegIer, ier);
  }
}

void InstallUartLayer() { portDeviceTable = UartTable; }

void UartLayerStartup() {
  InstallUartLayer();
  for (bool& used : slotInUse) used = false;
  ResetComTables();
  // A second startup must not save the hook as its own predecessor, or the exit chain would run in
  // a circle.
  if (ExitProc != UartLayerExitHook) {
    savedExitProc = ExitProc;
    ExitProc = UartLayerExitHook;
  }
}

void UartLayerExitHook() {
  // The earlier procedure is put back first, so the exit chain goes on behind this one.
  ExitProc = savedExitProc;
  for (int i = PortRegistryFirst; i <= PortRegistryLastUart; ++i) {
    FarPtr port = PortRegistry[i];
    // Entries whose close procedure is not UartClose belong to another kind of port and are left
    // alone.
    if (port.IsNil() || PortRecord(port).closeProc != UartClose) continue;
    ComPort& rec = PortRecord(port);
    // Puts the old vector back, so that no interrupt reaches this program's handler after its end.
    // The port's memory is not released here.
    UartDeactivate(port, true);
    if (rec.options & OptRestoreUart) RestoreRegisters(rec, rec.savedState);
  }
}
