/*
 * Builds timed waits, string and block output, and the status, control-line and option calls on
 * top of the device table. The waits share one pattern: clear LastPortError, start a timer, then
 * test the condition, PortCheckAbort and PortIdle in turn until one of the first two ends the
 * loop. PortCheckAbort leaves a bare condition code, which ReportWaitFailure then reports through
 * the port's hook.
 */
#include "comm/port_api.h"

#include "comm/port_errors.h"
#include "platform/host/signals.h"
#include "platform/machine/interrupts.h"
#include "support/port_error.h"
#include "support/time_slice.h"

namespace {

bool IsWaitFailure(uint16_t code) { return code == PortErrTimedOut || code == PortErrAborted; }

// A wait that ended by time-out or abort reports it as class 1, so the port's hook sees it.
void ReportWaitFailure(FarPtr port) {
  // Taking the condition first keeps the class from being added twice: 2923 and 12923 are both
  // reported as 12923. Other codes, 0 included, cause no report, so a wait may call this after
  // success too.
  uint16_t condition = ErrorCondition(GetLastPortError());
  if (IsWaitFailure(condition)) PortReportError(port, condition + ErrorClass1);
}

}  // namespace

void PortIdle() { OfferTimeSlice(); }

// The timer is tested first, so a wait that is both out of time and aborted ends as timed out. On
// false LastPortError is left alone; the waits clear it beforehand.
bool PortCheckAbort(FarPtr port, const EventTimer& timer) {
  // Asked twice to end, the door must not wait out a wait's full time.
  if (TimerExpired(timer) || EndRequestedTwice()) {
    SetLastPortError(PortErrTimedOut);
    return true;
  }
  PortAbortFunc abort = PortRecord(port).abortFunc;
  if (abort && abort()) {
    SetLastPortError(PortErrAborted);
    return true;
  }
  return false;
}

void PortGetCharTimeout(FarPtr port, uint8_t& ch, uint16_t ticks) {
  SetLastPortError(PortErrNone);
  ch = 0xFF;
  if (PortCharReady(port)) {
    PortGetChar(port, ch);
    return;
  }
  EventTimer timer;
  TimerStartTicks(timer, ticks);
  while (!PortCharReady(port) && !PortCheckAbort(port, timer)) PortIdle();
  // The code tells whether a byte or a failure ended the loop. Readiness is tested first, so a
  // byte that arrives as the timer runs out is still taken.
  if (IsWaitFailure(GetLastPortError())) {
    ReportWaitFailure(port);
    return;
  }
  PortGetChar(port, ch);
}

void PortPeekCharTimeout(FarPtr port, uint8_t& ch, uint16_t index, uint16_t ticks) {
  SetLastPortError(PortErrNone);
  auto ready = [&] { return index == 1 ? PortCharReady(port) : PortInCount(port) >= index; };
  if (ready()) {
    PortPeekChar(port, ch, index);
    return;
  }
  EventTimer timer;
  TimerStartTicks(timer, ticks);
  bool arrived = false;
  while (!(arrived = ready()) && !PortCheckAbort(port, timer)) PortIdle();
  if (arrived) PortPeekChar(port, ch, index);
  ReportWaitFailure(port);
}

void PortPutString(FarPtr port, const Str255& s) {
  SetLastPortError(PortErrNone);
  // Checking the whole length beforehand makes the string go in completely or not at all. With
  // OptNoRoomCheck the loop may stop part-way: 5 bytes with room for 4 queue 4 and then fail.
  if (!PortHasOptions(port, OptNoRoomCheck) && s.Length() > PortOutFree(port)) {
    PortReportError(port, PortErrBufferFull + ErrorClass1);
    return;
  }
  for (int i = 1; i <= s.Length(); ++i) {
    PortPutChar(port, s[i]);
    if (GetLastPortError() != PortErrNone) return;
  }
}

void PortPutBlock(FarPtr port, const uint8_t* buffer, uint16_t length, uint16_t& written) {
  SetLastPortError(PortErrNone);
  written = 0;
  if (length == 0) {
    PortReportError(port, PortErrBadArgument);
    return;
  }
  bool checkRoom = !PortHasOptions(port, OptNoRoomCheck);
  if (!PortRecord(port).directAccess) {
    if (checkRoom && PortOutFree(port) < length) {
      PortReportError(port, PortErrBufferFull + ErrorClass1);
      return;
    }
    for (uint16_t i = 0; i < length; ++i) {
      PortPutChar(port, buffer[i]);
      if (GetLastPortError() != PortErrNone) return;
      written = i + 1;
    }
    return;
  }
  uint16_t free = PortOutFree(port);
  if (checkRoom && free < length) {
    PortReportError(port, PortErrBufferFull + ErrorClass1);
    return;
  }
  // Shortens the block only when the room check is off; no error is set then, and written tells
  // the caller how much was taken.
  if (length > free) length = free;
  // Interrupt code that empties the ring must not see the head moved without the count.
  uint16_t flags = SaveAndDisableInterrupts();
  ComPort& rec = PortRecord(port);
  uint16_t ringSize = RingOffset(rec.outBuffer, rec.outEnd);
  uint16_t head = RingOffset(rec.outBuffer, rec.outHead);
  // A block that passes the end of the ring is copied in two parts. With a ring of 64, head 50 and
  // length 40, 14 bytes go to the end and 26 to the start, and the head becomes 90 % 64 = 26.
  uint16_t first = length < ringSize - head ? length : ringSize - head;
  CopyToMemory(rec.outHead, buffer, first);
  if (first < length) CopyToMemory(rec.outBuffer, buffer + first, length - first);
  head = static_cast<uint16_t>((head + length) % ringSize);
  rec.outHead = RingAt(rec.outBuffer, head);
  rec.outCount = static_cast<uint16_t>(rec.outCount + length);
  PortStartTransmit(port);
  RestoreInterrupts(flags);
  written = length;
}

void PortDrainOutput(FarPtr port, uint16_t ticks) {
  SetLastPortError(PortErrNone);
  EventTimer timer;
  TimerStartTicks(timer, ticks);
  // An error raised in between ends the wait as well. The ring alone is counted, so bytes already
  // handed to the UART may still be on their way out.
  while (GetLastPortError() == PortErrNone && PortRecord(port).outCount != 0 &&
         !PortCheckAbort(port, timer))
    PortIdle();
  ReportWaitFailure(port);
}

void PortFlushInput(FarPtr port) { PortFlushBuffers(port, true, false); }

void PortFlushOutput(FarPtr port) { PortFlushBuffers(port, false, true); }

uint16_t PortInCount(FarPtr port) {
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
  return inUsed;
}

uint16_t PortOutCount(FarPtr port) {
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
  return outUsed;
}

uint16_t PortOutFree(FarPtr port) {
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
  return outFree;
}

void PortSetDTR(FarPtr port, bool on) {
  // The device call sets both lines, so RTS is passed on as the record has it.
  PortSetModemControl(port, on, PortRecord(port).modemControl & ModemControlRts);
}

void PortSetRTS(FarPtr port, bool on) {
  PortSetModemControl(port, PortRecord(port).modemControl & ModemControlDtr, on);
}

uint8_t PortModemStatus(FarPtr port, uint8_t keepMask) {
  uint16_t flags = SaveAndDisableInterrupts();
  ComPort& rec = PortRecord(port);
  rec.modemStatus = PortGetModemStatus(port);
  // Taken before the mask is applied, so the caller gets the full byte while the record keeps just
  // the masked bits.
  uint8_t status = rec.modemStatus;
  rec.modemStatus &= keepMask;
  RestoreInterrupts(flags);
  return status;
}

bool PortCarrierDetect(FarPtr port) { return PortModemStatus(port, 0xFF) & ModemStatusDcd; }

bool PortTransmitterEmpty(FarPtr port) {
  uint8_t status = PortGetLineStatus(port);
  PortRecord(port).lineStatus = status;
  return status & LineStatusTxEmpty;
}

void PortHardwareFlowOn(FarPtr port, uint16_t offMark, uint16_t onMark, uint16_t hwOptions) {
  PortSetHardwareFlow(port, true, offMark, onMark, hwOptions);
}

void PortSetOptions(FarPtr port, uint16_t bits) {
  PortRecord(port).options |= bits & ~OptLayerOwned;
}

void PortClearOptions(FarPtr port, uint16_t bits) {
  PortRecord(port).options &= ~(bits & ~OptLayerOwned);
}

bool PortHasOptions(FarPtr port, uint16_t bits) {
  return (PortRecord(port).options & bits) == bits;
}

void PortSetAbortFunc(FarPtr port, PortAbortFunc abortFunc) {
  PortRecord(port).abortFunc = abortFunc ? abortFunc : PortNeverAbort;
}
