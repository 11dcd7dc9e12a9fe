// The device layer behind ScriptedLine: the ports' records and rings as the UART layer keeps
// them, with the line's script in place of the controller.
#include "comm/com_port.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "comm/testing/scripted_line.h"
#include "support/alloc.h"
#include "support/port_error.h"

namespace {

constexpr int32_t MinBaud = 10;
constexpr int32_t MaxBaud = 115200;
constexpr int32_t DefaultBaud = 38400;
constexpr uint8_t ActiveIer = 0x0D;
constexpr int ComIndexCount = 8;
// The errors GetChar reports and clears. Break is not among them, so GetChar leaves it in
// lineStatus.
constexpr uint8_t LineErrorBits = LineStatusOverrun | LineStatusParity | LineStatusFraming;

// Hardware flow option bits.
constexpr uint16_t HwRxDtr = 0x01, HwRxRts = 0x02, HwTxDsr = 0x04, HwTxCts = 0x08;
// Each invert bit is four places above the bit it belongs to: 0x08 and 0x80 both concern CTS.
constexpr uint16_t HwInvertDtr = 0x10, HwInvertRts = 0x20, HwInvertDsr = 0x40, HwInvertCts = 0x80;

// Settings made by ConfigureCom. They are kept apart from the port record, so they can be given
// before a port is opened and outlast it.
struct ComConfig {
  uint16_t base = 0;
  uint8_t irq = 0;
  uint8_t vector = 0;
};
ComConfig configured[ComIndexCount];

ScriptedLine* LineOf(FarPtr port) { return ScriptedLine::OnComIndex(PortRecord(port).comIndex); }

void Release(FarPtr& record, FarPtr& inRing, uint16_t inSize, FarPtr& outRing, uint16_t outSize) {
  ReleaseBlock(outRing, outSize);
  ReleaseBlock(inRing, inSize);
  ReleaseBlock(record, sizeof(ComPort));
}

void Close(FarPtr& port) {
  SetLastPortError(PortErrNone);
  if (port.IsNil()) return;
  ComPort& rec = PortRecord(port);
  // Done before the line is told, so that it sees DTR and RTS fall; without the option they stay
  // as they were.
  if (rec.options & OptDropOnClose) rec.modemControl = 0;
  if (ScriptedLine* line = LineOf(port)) {
    line->NoteModemControl();
    line->Detach();
  }
  // rec lies inside a block about to be freed, so all that is still needed is copied out first.
  int entry = rec.registryIndex;
  FarPtr record = port, inRing = rec.inBuffer, outRing = rec.outBuffer;
  uint16_t inSize = rec.inSize, outSize = rec.outSize;
  Release(record, inRing, inSize, outRing, outSize);
  PortRegistry[entry] = FarPtr();
  port = FarPtr();
}

void Open(FarPtr& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
  SetLastPortError(PortErrNone);
  port = FarPtr();
  if (inSize < MinRingSize || inSize > MaxRingSize || outSize < MinRingSize ||
      outSize > MaxRingSize) {
    SetLastPortError(PortErrBadRingSize);
    return;
  }
  ScriptedLine* line = ScriptedLine::OnComIndex(comIndex);
  // A port needs a line that exists and has no port attached yet; a second Open on the same index
  // fails here.
  if (!line || !line->port().IsNil()) {
    SetLastPortError(PortErrNoUart);
    return;
  }
  FarPtr record, inRing, outRing;
  if (!TryAlloc(record, sizeof(ComPort)) || !TryAlloc(inRing, inSize) ||
      !TryAlloc(outRing, outSize)) {
    Release(record, inRing, inSize, outRing, outSize);
    SetLastPortError(PortErrNoMemory);
    return;
  }
  int entry = FindFreeRegistryEntry(PortRegistryFirst, PortRegistryLast);
  if (entry == 0) {
    Release(record, inRing, inSize, outRing, outSize);
    SetLastPortError(PortErrNoFreeEntry);
    return;
  }
  ComPort& rec = PortRecord(record);
  // The block's old contents are overwritten, so the counts and flags not named below start at
  // their defaults.
  rec = ComPort{};
  const ComConfig& config = configured[comIndex % ComIndexCount];
  rec.baseAddress = config.base;
  rec.irq = config.irq;
  rec.vector = config.vector;
  rec.comIndex = comIndex;
  rec.options = OptUartDefaults;
  rec.inSize = inSize;
  rec.outSize = outSize;
  // Head and tail start together. They also meet when a ring is full, so inCount and outCount, not
  // the pointers, tell empty from full.
  rec.inBuffer = rec.inHead = rec.inTail = inRing;
  rec.inEnd = RingAt(inRing, inSize);
  rec.outBuffer = rec.outHead = rec.outTail = outRing;
  rec.outEnd = RingAt(outRing, outSize);
  rec.baud = DefaultBaud;
  rec.directAccess = line->directAccess();
  rec.registryIndex = static_cast<uint8_t>(entry);
  rec.ierShadow = ActiveIer;
  rec.closeProc = Close;
  PortRegistry[entry] = record;
  line->Attach(record);
  port = record;
}

void SetLine(FarPtr port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  SetLastPortError(PortErrNone);
  // A baud of 0 keeps the present rate and still sets parity, data bits and stop bits. A rate
  // outside 10 to 115200 changes nothing.
  if (baud != 0 && (baud < MinBaud || baud > MaxBaud)) {
    PortReportError(port, PortErrUartBadBaud);
    return;
  }
  ComPort& rec = PortRecord(port);
  if (baud != 0) rec.baud = baud;
  rec.parity = parity;
  rec.dataBits = dataBits;
  rec.stopBits = stopBits;
}

void GetLine(FarPtr port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool) {
  const ComPort& rec = PortRecord(port);
  baud = rec.baud;
  parity = rec.parity;
  dataBits = rec.dataBits;
  stopBits = rec.stopBits;
}

void SetModemControl(FarPtr port, bool dtr, bool rts) {
  SetLastPortError(PortErrNone);
  // The whole value is rebuilt with Out2 on, so each call must give both lines; to change one,
  // read the other with GetModemControl first.
  PortRecord(port).modemControl =
      ModemControlOut2 | (dtr ? ModemControlDtr : 0) | (rts ? ModemControlRts : 0);
  if (ScriptedLine* line = LineOf(port)) line->NoteModemControl();
}

void GetModemControl(FarPtr port, bool& dtr, bool& rts) {
  SetLastPortError(PortErrNone);
  dtr = PortRecord(port).modemControl & ModemControlDtr;
  rts = PortRecord(port).modemControl & ModemControlRts;
}

void Init(FarPtr& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
          uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  Open(port, comIndex, inSize, outSize);
  if (GetLastPortError() != PortErrNone) return;
  SetLine(port, baud, parity, dataBits, stopBits);
  if (GetLastPortError() != PortErrNone) {
    // Close clears the last error, so the reason is saved and put back afterwards.
    uint16_t failure = GetLastPortError();
    Close(port);
    SetLastPortError(failure);
    return;
  }
  ComPort& rec = PortRecord(port);
  // The caller's options replace the defaults, except for the OptLayerOwned bits that Open set,
  // which are kept.
  rec.options = options | (rec.options & OptLayerOwned);
  bool raise = options & OptRaiseAtInit;
  SetModemControl(port, raise, raise);
}

void GetChar(FarPtr port, uint8_t& ch) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (rec.inCount == 0) {
    ch = 0xFF;
    PortReportError(port, PortErrNoChar + ErrorClass1);
    // The report carried ErrorClass1, but the last error is left as the bare code.
    SetLastPortError(PortErrNoChar);
    return;
  }
  ch = PeekB(rec.inTail);
  rec.inTail = RingNext(rec.inTail, rec.inBuffer, rec.inEnd);
  --rec.inCount;
  uint16_t error = PortErrNone;
  // The byte is already taken when an error is found. Overrun wins over parity, and parity over
  // framing; all three bits are cleared together, so parity and framing at once give one report,
  // of parity. An overflow waits while a line error is reported and comes out with the next byte.
  if (rec.lineStatus & LineStatusOverrun)
    error = PortErrOverrun;
  else if (rec.lineStatus & LineStatusParity)
    error = PortErrParity;
  else if (rec.lineStatus & LineStatusFraming)
    error = PortErrFraming;
  if (error != PortErrNone) {
    rec.lineStatus &= ~LineErrorBits;
  } else if (rec.overflowCount > 0) {
    error = PortErrBufferFull;
    rec.overflowCount = 0;
  }
  if (error != PortErrNone) PortReportError(port, error + ErrorClass1);
}

void PeekChar(FarPtr port, uint8_t& ch, uint16_t index) {
  SetLastPortError(PortErrNone);
  const ComPort& rec = PortRecord(port);
  if (index == 0 || index > rec.inSize) {
    PortReportError(port, PortErrBadArgument);
    return;
  }
  if (rec.inCount < index) {
    ch = 0xFF;
    PortReportError(port, PortErrNoChar + ErrorClass1);
    SetLastPortError(PortErrNoChar);
    return;
  }
  // index counts from 1 at the oldest byte. In a ring of 64 with the tail at 62, index 4 gives (62
  // + 4 - 1) % 64 = 1, past the wrap.
  uint16_t offset = (RingOffset(rec.inBuffer, rec.inTail) + index - 1) % rec.inSize;
  ch = PeekB(RingAt(rec.inBuffer, offset));
}

void StartTransmit(FarPtr port) {
  if (ScriptedLine* line = LineOf(port)) line->Transmit();
}

void PutChar(FarPtr port, uint8_t ch) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (rec.outCount >= rec.outSize) {
    PortReportError(port, PortErrBufferFull + ErrorClass1);
    return;
  }
  PokeB(rec.outHead, ch);
  rec.outHead = RingNext(rec.outHead, rec.outBuffer, rec.outEnd);
  ++rec.outCount;
  StartTransmit(port);
}

bool CharReady(FarPtr port) { return PortRecord(port).inCount > 0; }

bool TransmitReady(FarPtr port) { return PortRecord(port).outCount < PortRecord(port).outSize; }

void SendBreak(FarPtr port) {
  SetLastPortError(PortErrNone);
  if (ScriptedLine* line = LineOf(port)) line->CountBreak();
}

void Activate(FarPtr port, bool) {
  PortRecord(port).ierShadow = ActiveIer;
  if (ScriptedLine* line = LineOf(port)) line->CatchUp();
}

void Deactivate(FarPtr port, bool) { PortRecord(port).ierShadow = 0; }

void SaveState(FarPtr port, UartSavedState& state) {
  state.mcr = PortRecord(port).modemControl;
  state.lcr = PortRecord(port).lineControl;
  state.ier = PortRecord(port).ierShadow;
}

void RestoreState(FarPtr port, const UartSavedState& state) {
  PortRecord(port).modemControl = state.mcr;
  PortRecord(port).lineControl = state.lcr;
}

uint8_t GetLineStatus(FarPtr port) {
  ComPort& rec = PortRecord(port);
  // Error and break bits are carried over, not cleared, so asking for the status does not rob
  // GetChar of an error. The other bits are worked out afresh from the counts.
  uint8_t status = rec.lineStatus & (LineErrorBits | LineStatusBreak);
  if (rec.inCount > 0) status |= LineStatusDataReady;
  if (rec.outCount < rec.outSize) status |= LineStatusTxHoldingEmpty;
  if (rec.outCount == 0) status |= LineStatusTxEmpty;
  rec.lineStatus = status;
  return status;
}

uint8_t GetModemStatus(FarPtr port) { return PortRecord(port).modemStatus; }

bool MarksFit(const ComPort& rec, uint16_t offMark, uint16_t onMark) {
  // The marks must satisfy MinRingSize <= onMark <= offMark <= inSize; equal marks are allowed.
  return offMark >= MinRingSize && offMark <= rec.inSize && onMark >= MinRingSize &&
         onMark <= offMark;
}

void SetHardwareFlow(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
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
  // Marks matter only when a receive option is given, so transmit options alone pass with any
  // marks.
  if ((hwOptions & (HwRxDtr | HwRxRts)) && !MarksFit(rec, offMark, onMark)) {
    PortReportError(port, PortErrFlowMarks);
    return;
  }
  uint8_t tx =
      ((hwOptions & HwTxDsr) ? ModemStatusDsr : 0) | ((hwOptions & HwTxCts) ? ModemStatusCts : 0);
  uint8_t txInverted = ((hwOptions & HwInvertDsr) ? ModemStatusDsr : 0) |
                       ((hwOptions & HwInvertCts) ? ModemStatusCts : 0);
  uint8_t rx =
      ((hwOptions & HwRxDtr) ? ModemControlDtr : 0) | ((hwOptions & HwRxRts) ? ModemControlRts : 0);
  uint8_t rxInverted = ((hwOptions & HwInvertDtr) ? ModemControlDtr : 0) |
                       ((hwOptions & HwInvertRts) ? ModemControlRts : 0);
  // Inversion only affects a bit that is in use: HwTxCts alone puts CTS in both hwTxMask and
  // hwExpected, while 0x88 keeps it in the mask and takes it out of hwExpected.
  rec.hwTxMask = tx;
  rec.hwExpected = tx & ~txInverted;
  rec.hwRxBits = rx;
  rec.hwAssertLevels = rx & ~rxInverted;
  rec.hwOffMark = offMark;
  rec.hwOnMark = onMark;
}

// Answers 0 for off, 1 for on and flowing, 2 for sending blocked, 3 for receiving blocked and 4
// for both, which is tested first or it would show as 2. A sender stopped for another reason does
// not count.
uint8_t HardwareFlowState(FarPtr port) {
  const ComPort& rec = PortRecord(port);
  if (rec.hwRxBits == 0 && rec.hwTxMask == 0) return 0;
  bool tx = rec.txBlocked == TxBlockedHardware;
  if (rec.rxBlockedHw && tx) return 4;
  if (tx) return 2;
  if (rec.rxBlockedHw) return 3;
  return 1;
}

void SetSoftwareFlow(FarPtr port, bool enable, uint16_t offMark, uint16_t onMark,
                     uint16_t swOptions) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (!enable) {
    rec.swFlowOptions = 0;
    return;
  }
  if ((swOptions & SwFlowSendXoff) && !MarksFit(rec, offMark, onMark)) {
    PortReportError(port, PortErrFlowMarks);
    return;
  }
  rec.swFlowOptions = swOptions & 0xFF;
  rec.swOffMark = offMark;
  rec.swOnMark = onMark;
  // Turning flow control on, even a second time, forgets an earlier XOFF in either direction.
  rec.xoffReceived = false;
  rec.xoffSent = false;
}

uint8_t SoftwareFlowState(FarPtr port) {
  const ComPort& rec = PortRecord(port);
  if (rec.swFlowOptions == 0) return 0;
  if (rec.xoffSent && rec.xoffReceived) return 4;
  if (rec.xoffSent) return 3;
  if (rec.xoffReceived) return 2;
  return 1;
}

void SetFlowChars(FarPtr port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
  SetLastPortError(PortErrNone);
  ComPort& rec = PortRecord(port);
  if (resume && rec.xoffReceived) {
    rec.xoffReceived = false;
    if (rec.outCount > 0) StartTransmit(port);
  }
  // Two equal characters leave the present pair alone, so a caller can pass 0 and 0 with resume
  // just to lift an XOFF.
  if (xonChar != xoffChar) {
    rec.xonChar = xonChar;
    rec.xoffChar = xoffChar;
  }
}

void BufferStatus(FarPtr port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                  uint16_t& outUsed) {
  const ComPort& rec = PortRecord(port);
  inFree = rec.inSize - rec.inCount;
  outFree = rec.outSize - rec.outCount;
  inUsed = rec.inCount;
  outUsed = rec.outCount;
}

void FlushBuffers(FarPtr port, bool input, bool output) {
  ComPort& rec = PortRecord(port);
  if (input) {
    // Catching the tail up with the head empties the ring without touching its bytes. lineStatus
    // and overflowCount are left, so an error pending there still comes with the next byte read.
    rec.inTail = rec.inHead;
    rec.inCount = 0;
  }
  if (output) {
    rec.outTail = rec.outHead;
    rec.outCount = 0;
  }
}

void ConfigureCom(uint8_t comIndex, uint16_t baseAddress, uint8_t irq, uint8_t vector) {
  SetLastPortError(PortErrNone);
  ComConfig& config = configured[comIndex % ComIndexCount];
  // Zero keeps the earlier value. Open copies these into the record, so a port already open does
  // not see the change.
  if (baseAddress != 0) config.base = baseAddress;
  if (irq != 0) config.irq = irq;
  if (vector != 0) config.vector = vector;
}

// Filled by position, so the order must be that of PortDeviceTable. CharReady and TransmitReady
// share a signature, as do SetHardwareFlow and SetSoftwareFlow, and swapping such a pair would
// still compile.
constexpr PortDeviceTable ScriptedTable = {
    Init,
    Open,
    Close,
    SetLine,
    GetLine,
    SetModemControl,
    GetModemControl,
    GetChar,
    PeekChar,
    PutChar,
    StartTransmit,
    CharReady,
    TransmitReady,
    SendBreak,
    Activate,
    Deactivate,
    SaveState,
    RestoreState,
    PortReportErrorCommon,
    GetLineStatus,
    GetModemStatus,
    SetHardwareFlow,
    HardwareFlowState,
    SetSoftwareFlow,
    SoftwareFlowState,
    SetFlowChars,
    BufferStatus,
    FlushBuffers,
    ConfigureCom,
};

}  // namespace

// Replaces the whole table, including entries that ModemScript has patched, so it belongs before a
// script is made.
void ScriptedLine::InstallLayer() { portDeviceTable = ScriptedTable; }
