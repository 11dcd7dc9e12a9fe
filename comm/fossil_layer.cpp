/*
 * Runs a serial port through a FOSSIL driver, reached by interrupt 14h, and offers the result as a
 * set of operations in portDeviceTable. Open makes sure the driver answers, then creates a ComPort
 * record on the heap and enters it in PortRegistry; the later operations find the driver's port
 * number in that record. The driver keeps the queues, while the record caches line settings,
 * status bytes and flow-control choices. Errors travel through the last port error, which Init
 * also reads to decide whether to go on after each step.
 */
#include "comm/fossil_layer.h"

#include "comm/com_port.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "platform/machine/interrupts.h"
#include "support/alloc.h"
#include "support/port_error.h"

namespace {

constexpr uint8_t FossilInt = 0x14;
constexpr uint16_t FossilSignature = 0x1954;

// Driver functions (AH).
constexpr uint8_t FnSetLine = 0x00;
constexpr uint8_t FnSendWait = 0x01;
constexpr uint8_t FnReceiveWait = 0x02;
constexpr uint8_t FnStatus = 0x03;
constexpr uint8_t FnInitialise = 0x04;
constexpr uint8_t FnDtr = 0x06;
constexpr uint8_t FnPurgeOutput = 0x09;
constexpr uint8_t FnPurgeInput = 0x0A;
constexpr uint8_t FnSendNoWait = 0x0B;
constexpr uint8_t FnPeek = 0x0C;
constexpr uint8_t FnFlowControl = 0x0F;
constexpr uint8_t FnDriverInfo = 0x1B;

constexpr uint8_t LineStatusMask = 0xFF;
constexpr uint8_t ModemStatusMask = 0xFF;
constexpr uint8_t ReceiveTimedOut = 0x07;  // AH bits 2-0 of a receive that gave up
constexpr uint16_t NothingWaiting = 0xFFFF;
// Open stores this as both ring sizes in the record and ignores the sizes the caller asks for;
// BufferStatus asks the driver for the real ones.
constexpr uint16_t FossilRingSize = 65535;
constexpr uint8_t PortNumberMask = 0x07;

// The 0Fh bits.
constexpr uint8_t FlowObeyXoff = 0x01;
constexpr uint8_t FlowCtsRts = 0x02;
constexpr uint8_t FlowSendXoff = 0x08;
// hwOptions bits PortSetHardwareFlow needs together.
constexpr uint16_t HwRts = 0x02;
constexpr uint16_t HwCts = 0x08;

// The 1Bh information block.
constexpr uint16_t InfoSize = 21;
constexpr uint16_t InfoReceiveSize = 8;
constexpr uint16_t InfoReceiveFree = 10;
constexpr uint16_t InfoTransmitSize = 12;
constexpr uint16_t InfoTransmitFree = 14;
constexpr uint16_t InfoLineByte = 18;

constexpr int BaudShift = 5;
constexpr uint8_t ParityBitsOdd = 1;
constexpr uint8_t ParityBitsEven = 3;
constexpr uint8_t ParityCodeNone = 0, ParityCodeOdd = 1, ParityCodeEven = 2;
// Indexed by the driver's three-bit rate code, so the order matters: code 0 is 19200, code 1 is
// 38400 and code 7 is 9600.
constexpr int32_t CodeRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// The record and, behind it, the area the driver fills with its information: the driver writes
// to ES:DI, so the area must be in the machine's memory.
constexpr uint16_t RecordBlockSize = sizeof(ComPort) + InfoSize;

FarPtr InfoArea(FarPtr port) {
  return FarPtr(port.segment, uint16_t(port.offset + sizeof(ComPort)));
}

// The registry index is read first because the record is gone once its block is released. Both the
// registry entry and the caller's pointer end up nil, so neither refers to the freed block.
void ReleaseRecord(FarPtr& port) {
  int entry = PortRecord(port).registryIndex;
  FarPtr record = port;
  ReleaseBlock(record, RecordBlockSize);
  PortRegistry[entry] = FarPtr();
  port = FarPtr();
}

struct DriverInfo {
  uint16_t receiveSize, receiveFree, transmitSize, transmitFree;
  uint8_t lineByte;
};

// Passes the function in AH, its argument in AL and the port number in DX, and hands back the
// registers as the driver left them. ReadDriverInfo goes without it because it also needs CX and
// ES:DI.
Registers Call(uint8_t function, FarPtr port, uint8_t al = 0) {
  Registers r;
  r.ax = uint16_t(function << 8 | al);
  r.dx = PortRecord(port).comIndex;
  Intr(FossilInt, r);
  return r;
}

// One status call answers for both bytes: AL holds the modem status and AH the line status.
void RefreshStatus(FarPtr port) {
  Registers r = Call(FnStatus, port);
  ComPort& rec = PortRecord(port);
  rec.modemStatus = r.al() & ModemStatusMask;
  rec.lineStatus = r.ah() & LineStatusMask;
}

DriverInfo ReadDriverInfo(FarPtr port) {
  FarPtr area = InfoArea(port);
  // Filled beforehand so that whatever the driver leaves unwritten reads as 0xFF, or 0xFFFF for a
  // word, and not as leftovers from an earlier call.
  for (uint16_t k = 0; k < InfoSize; ++k)
    PokeB(FarPtr(area.segment, uint16_t(area.offset + k)), 0xFF);
  Registers r;
  r.ax = uint16_t(FnDriverInfo << 8);
  r.cx = InfoSize;
  r.dx = PortRecord(port).comIndex;
  r.es = area.segment;
  r.di = area.offset;
  Intr(FossilInt, r);
  auto at = [&](uint16_t offset) { return FarPtr(area.segment, uint16_t(area.offset + offset)); };
  return DriverInfo{PeekW(at(InfoReceiveSize)), PeekW(at(InfoReceiveFree)),
                    PeekW(at(InfoTransmitSize)), PeekW(at(InfoTransmitFree)),
                    PeekB(at(InfoLineByte))};
}

// The 0Fh bits that stand for the port's XON/XOFF options.
uint8_t SoftwareFlowBits(uint8_t swOptions) {
  uint8_t bits = 0;
  if (swOptions & SwFlowObeyXoff) bits |= FlowObeyXoff;
  if (swOptions & SwFlowSendXoff) bits |= FlowSendXoff;
  return bits;
}

void Close(FarPtr& port) {
  SetLastPortError(PortErrNone);
  if (port.IsNil()) return;
  ReleaseRecord(port);
}

// From the record, all four settings come back. From the driver, only the rate is decoded, out of
// the top three bits of the line byte: 0xE3 shifted by 5 is 7, which is 9600. The rest is reported
// as no parity, 8 data bits and 1 stop bit.
void GetLine(FarPtr port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  const ComPort& rec = PortRecord(port);
  if (!fromHardware) {
    baud = rec.baud;
    parity = rec.parity;
    dataBits = rec.dataBits;
    stopBits = rec.stopBits;
    return;
  }
  DriverInfo info = ReadDriverInfo(port);
  baud = FossilCodeBaud(info.lineByte >> BaudShift);
  parity = ParityCodeNone;
  dataBits = 8;
  stopBits = 1;
}

// The caller's port is assigned only after the driver, the memory and the registry entry have all
// been obtained, so a failed open leaves it as it was.
void Open(FarPtr& port, uint8_t comIndex, uint16_t, uint16_t) {
  SetLastPortError(PortErrNone);
  Registers r;
  r.ax = uint16_t(FnInitialise << 8);
  r.bx = 0;
  r.dx = comIndex;
  Intr(FossilInt, r);
  if (r.ax != FossilSignature) {
    SetLastPortError(PortErrNoFossil);
    return;
  }
  FarPtr record;
  if (!TryAlloc(record, RecordBlockSize)) {
    SetLastPortError(PortErrNoMemory);
    return;
  }
  int entry = FindFreeRegistryEntry(PortRegistryFirstFossil, PortRegistryLast);
  if (entry == 0) {
    // Entry 0 means the registry has no free place; the block just allocated must go back, as
    // nothing else refers to it.
    ReleaseBlock(record, RecordBlockSize);
    SetLastPortError(PortErrNoFreeEntry);
    return;
  }
  ComPort& rec = PortRecord(record);
  // The defaults go in before any field is set, since the assignment overwrites the whole record.
  rec = ComPort{};
  rec.comIndex = comIndex;
  rec.options = OptFossilDefaults;
  rec.inSize = rec.outSize = FossilRingSize;
  rec.directAccess = false;
  rec.registryIndex = static_cast<uint8_t>(entry);
  rec.closeProc = Close;
  // DTR and RTS as the driver's initialisation leaves them: raised.
  rec.modemControl = ModemControlDtr | ModemControlRts;
  PortRegistry[entry] = record;
  port = record;
  // Comes last because the driver query needs the record's port number and the information area
  // behind the record.
  GetLine(port, rec.baud, rec.parity, rec.dataBits, rec.stopBits, true);
}

// A baud of 0 keeps the current rate and changes only the format. The record is updated after the
// driver has answered, so a refused call leaves the old settings in it.
void SetLine(FarPtr port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  int code;
  if (baud != 0) {
    code = FossilBaudCode(baud);
    if (code < 0) {
      PortReportError(port, PortErrBadBaud);
      return;
    }
  } else {
    code = FossilBaudCode(rec.baud);
    if (code < 0) code = 0;
  }
  uint8_t parityBits;
  switch (parity) {
    case ParityCodeNone:
      parityBits = 0;
      break;
    case ParityCodeOdd:
      parityBits = ParityBitsOdd;
      break;
    case ParityCodeEven:
      parityBits = ParityBitsEven;
      break;
    default:
      PortReportError(port, PortErrBadParity);
      return;
  }
  // Rate code in bits 7-5, parity in 4-3, stop bits in 2, data bits in 1-0. For 9600 with no
  // parity, 8 data bits and 1 stop bit: 7 * 32 + 0 + 0 + 3 = 227, or 0xE3. Callers must pass 5 to
  // 8 data bits and 1 or 2 stop bits for each term to stay within its own bits.
  uint8_t al = uint8_t(code * 32 + parityBits * 8 + (stopBits - 1) * 4 + (dataBits - 5));
  Registers r;
  r.ax = uint16_t(FnSetLine << 8 | al);
  r.dx = rec.comIndex & PortNumberMask;
  // The driver answers with status in AX; a value that comes back unchanged is taken as a sign
  // that nobody handled the call.
  uint16_t passed = r.ax;
  Intr(FossilInt, r);
  if (r.ax == passed) {
    PortReportError(port, PortErrFossilNoAnswer);
    return;
  }
  if (baud != 0) rec.baud = baud;
  rec.parity = parity;
  rec.dataBits = dataBits;
  rec.stopBits = stopBits;
}

// Open and SetLine each leave their outcome in the last port error. If SetLine fails, the record
// Open made is released and port becomes nil, so the caller has nothing to close.
void Init(FarPtr& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
          uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  SetLastPortError(PortErrNone);
  Open(port, comIndex, inSize, outSize);
  if (GetLastPortError() != PortErrNone) return;
  SetLine(port, baud, parity, dataBits, stopBits);
  if (GetLastPortError() != PortErrNone) {
    ReleaseRecord(port);
    return;
  }
  ComPort& rec = PortRecord(port);
  // The caller's options replace the defaults from Open, so OptFossilWaitSend and
  // OptFossilOneIsEmpty stay on only if they are passed in.
  rec.options = uint16_t(options | (rec.options & OptLayerOwned));
}

// Only DTR reaches the driver; the RTS choice is just noted in the record.
void SetModemControl(FarPtr port, bool dtr, bool rts) {
  SetLastPortError(PortErrNone);
  Call(FnDtr, port, dtr ? 1 : 0);
  ComPort& rec = PortRecord(port);
  rec.modemControl =
      uint8_t(dtr ? rec.modemControl | ModemControlDtr : rec.modemControl & ~ModemControlDtr);
  rec.modemControl =
      uint8_t(rts ? rec.modemControl | ModemControlRts : rec.modemControl & ~ModemControlRts);
}

// Both outputs are set to true even though the call reports an error, so the caller never reads
// them uninitialised.
void GetModemControl(FarPtr port, bool& dtr, bool& rts) {
  SetLastPortError(PortErrNone);
  dtr = rts = true;
  PortReportError(port, PortErrNotWithFossil);
}

bool CharReady(FarPtr port) {
  RefreshStatus(port);
  return PortRecord(port).lineStatus & LineStatusDataReady;
}

bool TransmitReady(FarPtr port) {
  RefreshStatus(port);
  return PortRecord(port).lineStatus & LineStatusTxHoldingEmpty;
}

// Readiness is tested first because the receive function waits for a character. With nothing
// waiting, ch keeps its old value; after a timeout it is 255.
void GetChar(FarPtr port, uint8_t& ch) {
  SetLastPortError(PortErrNone);
  if (!CharReady(port)) {
    PortReportError(port, ErrorClass1 + PortErrNoChar);
    return;
  }
  Registers r = Call(FnReceiveWait, port);
  // All three bits must be set to count as a timeout; an AH of 0x03 has only two of them, and its
  // character is accepted.
  if ((r.ah() & ReceiveTimedOut) == ReceiveTimedOut) {
    ch = 255;
    PortReportError(port, ErrorClass1 + PortErrTimedOut);
    return;
  }
  ch = r.al();
  PortRecord(port).lineStatus = r.ah() & LineStatusMask;
}

// The driver shows only the next character, so 1 is the only index accepted. Peeking leaves that
// character in the queue for GetChar.
void PeekChar(FarPtr port, uint8_t& ch, uint16_t index) {
  SetLastPortError(PortErrNone);
  if (index != 1) {
    ch = 255;
    PortReportError(port, PortErrBadArgument);
    return;
  }
  Registers r = Call(FnPeek, port);
  if (r.ax == NothingWaiting) {
    PortReportError(port, ErrorClass1 + PortErrNoChar);
    return;
  }
  SetLastPortError(PortErrNone);
  PortRecord(port).lineStatus = r.ah() & LineStatusMask;
  ch = r.al();
}

void PutChar(FarPtr port, uint8_t ch) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  // The waiting send returns the same status pair as the status call, so the record is refreshed
  // from it. The send without waiting returns 0 in AX when the character was not taken, which
  // becomes a buffer-full error.
  if (rec.options & OptFossilWaitSend) {
    Registers r = Call(FnSendWait, port, ch);
    rec.modemStatus = r.al() & ModemStatusMask;
    rec.lineStatus = r.ah() & LineStatusMask;
    return;
  }
  if (Call(FnSendNoWait, port, ch).ax == 0) PortReportError(port, ErrorClass1 + PortErrBufferFull);
}

void NotWithFossil(FarPtr port) {
  SetLastPortError(PortErrNone);
  PortReportError(port, PortErrNotWithFossil);
}

// These three do nothing and, unlike NotWithFossil, report no error, so generic code can call them
// around a port of this layer without seeing a failure.
void NothingToSwitch(FarPtr, bool) {}
void NothingToSave(FarPtr, UartSavedState&) {}
void NothingToRestore(FarPtr, const UartSavedState&) {}

uint8_t GetLineStatus(FarPtr port) {
  RefreshStatus(port);
  return PortRecord(port).lineStatus;
}

uint8_t GetModemStatus(FarPtr port) {
  RefreshStatus(port);
  return PortRecord(port).modemStatus;
}

// Function 0Fh sets all flow bits at once, so the software bits already in force are sent along;
// otherwise switching hardware flow would turn XON/XOFF off. Enabling needs both the RTS and CTS
// bits, 0x0A together. The buffer marks are ignored.
void SetHardwareFlow(FarPtr port, bool enable, uint16_t, uint16_t, uint16_t hwOptions) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  uint8_t software = SoftwareFlowBits(rec.swFlowOptions);
  if (enable) {
    if ((hwOptions & (HwRts | HwCts)) != (HwRts | HwCts)) {
      PortReportError(port, PortErrBadHardwareFlow);
      return;
    }
    Call(FnFlowControl, port, uint8_t(FlowCtsRts | software));
    // Serves as a plain on/off flag, read by HardwareFlowState and SetSoftwareFlow.
    rec.hwRxBits = 1;
    return;
  }
  Call(FnFlowControl, port, software);
  rec.hwRxBits = 0;
}

uint8_t HardwareFlowState(FarPtr port) { return PortRecord(port).hwRxBits == 1 ? 1 : 0; }

// The mirror of SetHardwareFlow: the CTS/RTS bit is sent again with the new software bits. With
// both XON/XOFF options on and hardware flow active, AL is 0x01 | 0x08 | 0x02 = 0x0B.
void SetSoftwareFlow(FarPtr port, bool enable, uint16_t, uint16_t, uint16_t swOptions) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  uint8_t hardware = rec.hwRxBits == 1 ? FlowCtsRts : 0;
  if (enable) {
    Call(FnFlowControl, port, uint8_t(SoftwareFlowBits(uint8_t(swOptions)) | hardware));
    rec.swFlowOptions = uint8_t(swOptions & 0xFF);
    return;
  }
  Call(FnFlowControl, port, hardware);
  rec.swFlowOptions = 0;
}

uint8_t SoftwareFlowState(FarPtr port) { return PortRecord(port).swFlowOptions != 0 ? 1 : 0; }

void SetFlowChars(FarPtr port, uint8_t, uint8_t, bool) { NotWithFossil(port); }

void BufferStatus(FarPtr port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                  uint16_t& outUsed) {
  const ComPort& rec = PortRecord(port);
  DriverInfo info = ReadDriverInfo(port);
  bool oneIsEmpty = rec.options & OptFossilOneIsEmpty;
  inFree = info.receiveFree;
  inUsed = uint16_t(info.receiveSize - info.receiveFree);
  // With OptFossilTrueFree the driver's count is passed on; without it outFree is all or nothing.
  // The whole-number percentage must reach 91: of 1024 bytes, 931 free gives 90 and outFree 0,
  // while 932 gives 91 and 0xFFFF.
  if (rec.options & OptFossilTrueFree) {
    bool oneLeft = info.transmitFree == uint16_t(info.transmitSize - 1);
    outFree = oneIsEmpty && oneLeft ? info.transmitSize : info.transmitFree;
  } else {
    // In 32 bits: free times 100 does not fit a word.
    bool mostlyFree =
        info.transmitSize != 0 && uint32_t(info.transmitFree) * 100 / info.transmitSize > 90;
    outFree = mostlyFree ? 0xFFFF : 0;
  }
  outUsed = uint16_t(info.transmitSize - info.transmitFree);
  // With OptFossilOneIsEmpty, a single byte in use counts as an empty transmit buffer, matching
  // the adjustment to outFree above.
  if (oneIsEmpty && outUsed == 1) outUsed = 0;
}

void FlushBuffers(FarPtr port, bool input, bool output) {
  if (input) Call(FnPurgeInput, port);
  if (output) Call(FnPurgeOutput, port);
}

// There is no port to report against here, so the error is set directly.
void ConfigureCom(uint8_t, uint16_t, uint8_t, uint8_t) { SetLastPortError(PortErrNotWithFossil); }

}  // namespace

// Comparing tenths ignores the last digit: 9605 gives 960 and so code 7, like 9600. A rate outside
// the table, such as 115200, gives -1.
int FossilBaudCode(int32_t baud) {
  // The driver's rates are those whose tenth is one of the table's.
  int32_t tenth = baud / 10;
  for (int code = 0; code < 8; ++code)
    if (CodeRates[code] / 10 == tenth) return code;
  return -1;
}

// The mask keeps the index within the eight rates whatever the caller passes.
int32_t FossilCodeBaud(uint8_t code) { return CodeRates[code & 0x07]; }

// Overwrites the shared table's entries, so operations called through it go to this layer from
// here on. A record also carries its own closeProc, set by Open, which does not depend on the
// table.
void InstallFossilLayer() {
  PortDeviceTable& t = portDeviceTable;
  t.portInit = Init;
  t.portOpen = Open;
  t.portClose = Close;
  t.portSetLine = SetLine;
  t.portGetLine = GetLine;
  t.portSetModemControl = SetModemControl;
  t.portGetModemControl = GetModemControl;
  t.portGetChar = GetChar;
  t.portPeekChar = PeekChar;
  t.portPutChar = PutChar;
  t.portCharReady = CharReady;
  t.portTransmitReady = TransmitReady;
  t.portSendBreak = NotWithFossil;
  t.portActivate = NothingToSwitch;
  t.portDeactivate = NothingToSwitch;
  t.portSaveUartState = NothingToSave;
  t.portRestoreUartState = NothingToRestore;
  t.portReportError = PortReportErrorCommon;
  t.portGetLineStatus = GetLineStatus;
  t.portGetModemStatus = GetModemStatus;
  t.portSetHardwareFlow = SetHardwareFlow;
  t.portHardwareFlowState = HardwareFlowState;
  t.portSetSoftwareFlow = SetSoftwareFlow;
  t.portSoftwareFlowState = SoftwareFlowState;
  t.portSetFlowChars = SetFlowChars;
  t.portBufferStatus = BufferStatus;
  t.portFlushBuffers = FlushBuffers;
  t.portConfigureCom = ConfigureCom;
}
